/*
 * Keeps the installed default value provider in one atomic pointer, so setting and reading it are
 * single atomic stores and loads.
 */
#include "tables/meta/default_value_provider.h"

#include <atomic>

namespace vz {

namespace {

std::atomic<const TVZDefaultValueProvider*> gProvider{nullptr};

}  // namespace

void SetDefaultValueProvider(const TVZDefaultValueProvider* provider) { gProvider = provider; }

const TVZDefaultValueProvider* GetDefaultValueProvider() { return gProvider; }

}  // namespace vz
