// The automation layer itself: references owned by values, calls by name, errors that keep the
// server's own description, and the registry of servers by ProgID.
#include "office/automation.h"

#include <gtest/gtest.h>

using namespace kalibr::office::automation;

namespace {

// Records the calls made to it and says when it is destroyed.
class Probe : public Object {
public:
    // With no flag given, destruction goes unreported.
    explicit Probe(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~Probe() override {
        if (destroyed_)
            *destroyed_ = true;
    }
    // Records the member, the call kind and each argument's description in last, then answers by
    // member: Fail and Crash throw, Child returns a new Probe, anything else an empty value.
    Variant invoke(const QString& member, CallKind kind, const std::vector<Variant>& args) override {
        last = member + QLatin1Char(' ') + callKindName(kind);
        for (const Variant& arg : args)
            last += QLatin1Char(' ') + arg.describe();
        if (member == QLatin1String("Fail"))
            throw AutomationError(QStringLiteral("the server's own words"));
        if (member == QLatin1String("Crash"))
            throw std::runtime_error("plain failure");
        // The raw pointer becomes the returned Variant, which the tests expect to hold the only
        // reference.
        if (member == QLatin1String("Child"))
            return new Probe(childDestroyed);
        return {};
    }
    QString last;
    // Handed to each Probe that Child makes, so a test can see when that child is destroyed.
    bool* childDestroyed = nullptr;

private:
    bool* destroyed_;
};

TEST(AutomationVariant, HoldsOneReferenceAndReleasesItWhenReplacedOrDestroyed) {
    bool firstGone = false, secondGone = false;
    auto* first = new Probe(&firstGone);
    {
        // Taking the new object gives it a count of one: the Variant is its first and only holder.
        Variant a(first);
        EXPECT_EQ(first->refCount(), 1);
        {
            Variant b = a;
            EXPECT_EQ(first->refCount(), 2);
        }
        EXPECT_EQ(first->refCount(), 1);
        a = Variant(new Probe(&secondGone)); // given a new object: the old reference goes
        EXPECT_TRUE(firstGone);
        EXPECT_FALSE(secondGone);
    }
    EXPECT_TRUE(secondGone);
}

TEST(AutomationVariant, ReturnedObjectsAreOwnedByTheCaller) {
    bool childGone = false;
    Variant parent(new Probe);
    // object() returns the base type; the cast reaches Probe's fields, which holds only because
    // parent was made from a Probe.
    static_cast<Probe*>(parent.object())->childDestroyed = &childGone;
    {
        Variant child = parent.get(QStringLiteral("Child"));
        EXPECT_EQ(child.object()->refCount(), 1);
        parent.get(QStringLiteral("Child")); // a result nobody holds is released at once
    }
    EXPECT_TRUE(childGone);
}

TEST(AutomationVariant, CallsNameTheirMemberKindAndArguments) {
    Variant object(new Probe);
    auto* probe = static_cast<Probe*>(object.object());
    // Each call kind is named in last as method, get or put; strings are described in quotes,
    // numbers and booleans bare.
    object.call(QStringLiteral("Add"), {QStringLiteral("шаблон.dot")});
    EXPECT_EQ(probe->last, QStringLiteral("Add method \"шаблон.dot\""));
    object.get(QStringLiteral("Item"), {1});
    EXPECT_EQ(probe->last, QStringLiteral("Item get 1"));
    object.put(QStringLiteral("Visible"), true);
    EXPECT_EQ(probe->last, QStringLiteral("Visible put true"));
}

TEST(AutomationVariant, ErrorsCarryTheServersDescription) {
    Variant object(new Probe);
    struct Case {
        const char* member;
        const char* message;
    } cases[] = {{"Fail", "the server's own words"}, {"Crash", "plain failure"}};
    // Fail throws an AutomationError, Crash a standard exception; both are caught as core::Error
    // with the text unchanged, so the layer turns a plain exception into the common error type.
    for (const auto& c : cases) {
        try {
            object.call(QString::fromLatin1(c.member));
            ADD_FAILURE() << c.member << " did not fail";
        } catch (const kalibr::core::Error& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message));
        }
    }
    try {
        // A call on an empty Variant fails with the text of the NotAnObject status.
        Variant().call(QStringLiteral("Anything"));
        ADD_FAILURE() << "a call on an empty value did not fail";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.message(), statusText(Status::NotAnObject));
    }
}

TEST(AutomationRegistry, CreatesByProgIdAndReportsAMissingServerWithIt) {
    const QString progId = QStringLiteral("Test.Probe");
    try {
        // With no server registered, the error names the ProgID after the reason.
        createObject(progId);
        ADD_FAILURE() << "no server was registered";
    } catch (const AutomationError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid class string, ProgID: \"Test.Probe\""));
    }
    {
        // Registers the factory for the ProgID only until the scope ends.
        ScopedServer server(progId, [] { return Variant(new Probe); });
        EXPECT_TRUE(createObject(QStringLiteral("test.PROBE")).isObject()); // ProgIDs ignore case
        {
            // A second registration under the same ProgID hides the first while it lives; its
            // factory's error gets the ProgID appended as well.
            ScopedServer failing(progId,
                                 []() -> Variant { throw AutomationError(QStringLiteral("cannot start")); });
            try {
                createObject(progId);
                ADD_FAILURE() << "the failing server did not fail";
            } catch (const AutomationError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("cannot start, ProgID: \"Test.Probe\""));
            }
        }
        EXPECT_TRUE(createObject(progId).isObject()); // the earlier server is back
    }
    // Leaving the outer scope removes the registration altogether.
    EXPECT_FALSE(isRegistered(progId));
}

} // namespace
