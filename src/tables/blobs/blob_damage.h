// What a walk of BLOB pages found wrong: the page and what is wrong with it. The operations
// of the BLOB manager turn it into their own engine error (reading 20162, deleting 20171,
// adding 20290); the verification walk reports it as a finding.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vz {

class EVZBlobDamage : public std::runtime_error {
 public:
  EVZBlobDamage(int32_t pageNo, const std::string& what)
      : std::runtime_error(what), FPageNo(pageNo) {}

  int32_t PageNo() const { return FPageNo; }

 private:
  int32_t FPageNo;
};

}  // namespace vz
