// How a column's default becomes a value on insert. A string default may be an SQL
// expression (NOW, 2 * 3, a function call) that is evaluated for every new record; only the
// SQL engine can tell and evaluate one, and the table layer only asks, so it never links to
// the SQL engine (the same seam as the WHERE filter, tables/sql_filter.h).
//
// The provider is process-wide: the engine session installs the SQL engine's
// (TVZLocalSession, through UseSqlDefaultValues) before it opens any table, and a field
// manager prepares its defaults with the provider installed when its columns are set or
// loaded. Without a provider every default is its stored constant.
#pragma once

#include <memory>
#include <string>

namespace vz {

class TVZVariant;

// One prepared default expression; evaluated under the lock of the table it belongs to.
class TVZDefaultValueExpression {
 public:
  virtual ~TVZDefaultValueExpression() = default;
  // The value for one new record; raises the engine errors of evaluation.
  virtual void Evaluate(TVZVariant& value) = 0;
};

class TVZDefaultValueProvider {
 public:
  virtual ~TVZDefaultValueProvider() = default;
  // The expression the default text is, or null when the text is a constant. Never raises.
  virtual std::unique_ptr<TVZDefaultValueExpression> Prepare(const std::u16string& text) const = 0;
};

// Installs the provider (null: none); it must outlive every field manager prepared with it.
void SetDefaultValueProvider(const TVZDefaultValueProvider* provider);
const TVZDefaultValueProvider* GetDefaultValueProvider();

}  // namespace vz
