/*
 * Keeps one CountingFactory for the whole program and hands that same shared object to both the
 * static accessor and the module's getFactoryInstance.
 */
#include "counting_factory.h"

#include <memory>

namespace FB::testing {
namespace {

const std::shared_ptr<CountingFactory>& instance() {
  static const auto factory = std::make_shared<CountingFactory>();
  return factory;
}

}  // namespace

CountingFactory& CountingFactory::get() { return *instance(); }

}  // namespace FB::testing

FB::FactoryBasePtr getFactoryInstance() { return FB::testing::instance(); }
