// Checking that widgets are made by class name through the object factory, as a layout file makes
// them.
#pragma once

#include "kite/core/base/ObjectFactory.h"
#include "kite/scene/node/Node.h"
#include "kite/widgets/Widget.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace kite::test
{
// A director's end empties the registry, so only the first test of a process finds it as static
// initialisation left it (ctest runs each test in a process of its own). The asking test counts itself.
inline bool registryMayBeEmptied()
{
    const ::testing::UnitTest* run = ::testing::UnitTest::GetInstance();
    return run->successful_test_count() + run->failed_test_count() + run->skipped_test_count() > 1;
}

// Each name is registered and makes a widget describing itself by that name, which joins `parent`.
inline void expectMadeByClassName(Node* parent, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ObjectFactory::getInstance()->isRegistered(name));
        auto* widget = dynamic_cast<ui::Widget*>(ObjectFactory::getInstance()->createObject(name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->getDescription(), name);
        parent->addChild(widget);
    }
}
} // namespace kite::test
