// kite::ObjectFactory: static registration, first-registration-wins and teardown.
#include "kite/core/base/ObjectFactory.h"

#include "kite/core/base/Ref.h"

#include <gtest/gtest.h>

namespace
{
class Widget : public kite::Ref
{
public:
    explicit Widget(int kind) : kind(kind) {}
    int kind;
};

kite::Ref* createFirst()
{
    return new Widget(1);
}

kite::Ref* createSecond()
{
    return new Widget(2);
}

int kindMadeFor(const std::string& name)
{
    kite::Ref* object = kite::ObjectFactory::getInstance()->createObject(name);
    if (object == nullptr)
    {
        return 0;
    }
    const int kind = static_cast<Widget*>(object)->kind;
    object->release();
    return kind;
}

// Registers while static objects are constructed, as the widget classes do.
const kite::ObjectFactory::TypeEntry g_staticEntry("StaticWidget", createFirst);
// What the registry made of it, looked up right after and still before main: the tests below
// destroy the singleton, so the live registry only shows this to whichever test runs first.
const int g_kindMadeBeforeMain = kindMadeFor("StaticWidget");

class ObjectFactoryTest : public ::testing::Test
{
protected:
    void TearDown() override { kite::ObjectFactory::destroyInstance(); }
};

TEST_F(ObjectFactoryTest, StaticRecordsRegisterBeforeMainRuns)
{
    EXPECT_EQ(g_kindMadeBeforeMain, 1);
    EXPECT_EQ(g_staticEntry._class, "StaticWidget");
}

TEST_F(ObjectFactoryTest, FirstRegistrationOfANameWins)
{
    kite::ObjectFactory::TypeEntry first("Twice", createFirst);
    kite::ObjectFactory::TypeEntry second("Twice", createSecond);
    EXPECT_EQ(kindMadeFor("Twice"), 1);
}

TEST_F(ObjectFactoryTest, UnknownNamesCreateNothing)
{
    EXPECT_EQ(kite::ObjectFactory::getInstance()->createObject("Nobody"), nullptr);
    EXPECT_FALSE(kite::ObjectFactory::getInstance()->isRegistered("Nobody"));
}

TEST_F(ObjectFactoryTest, CallbackServesWhenNoFunctionIsSet)
{
    kite::ObjectFactory::TypeEntry entry;
    entry._class = "ByCallback";
    entry._func = [] { return static_cast<kite::Ref*>(new Widget(3)); };
    kite::ObjectFactory::getInstance()->registerType(entry);
    EXPECT_EQ(kindMadeFor("ByCallback"), 3);
}

TEST_F(ObjectFactoryTest, RegistrationOutlivesItsRecordAndEndsWithTheSingleton)
{
    {
        kite::ObjectFactory::TypeEntry scoped("Scoped", createSecond);
    }
    // The map holds its own copy; the record only cleared itself.
    EXPECT_EQ(kindMadeFor("Scoped"), 2);

    kite::ObjectFactory::destroyInstance();
    kite::ObjectFactory::TypeEntry fresh("Fresh", createFirst);
    EXPECT_TRUE(kite::ObjectFactory::getInstance()->isRegistered("Fresh"));
    EXPECT_FALSE(kite::ObjectFactory::getInstance()->isRegistered("Scoped"));
    EXPECT_FALSE(kite::ObjectFactory::getInstance()->isRegistered("StaticWidget"));
}
} // namespace
