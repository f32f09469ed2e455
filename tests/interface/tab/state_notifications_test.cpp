// State-change notifications: registration per state and global, blocking,
// current-tab-only delivery, the delivery order, and what the context
// manager sends as states come and go.

#include "tab_test_support.h"

#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ks::test::RecordingHandler;

// Every test works on the CContextManager returned by Get(); TearDown destroys all of its states
// so each test starts with none, while the handler objects live on the test's stack.
class StateNotifications : public ::testing::Test
{
protected:
    void SetUp() override { ks::test::EnsureWx(); }
    void TearDown() override { manager->DestroyAllStates(); }

    CContextManager* manager{CContextManager::Get()};
};

// One row of the delivery table: global picks a registration with the manager instead of with the
// sender, currentTabOnly only matters for global rows, blocked means the sender blocks
// STATECHANGE_REMOTE_DIR before notifying, and heard says whether that first notification must
// arrive.
struct DeliveryCase
{
    const char* name;
    bool global;
    bool blockable;
    bool currentTabOnly;
    bool blocked;
    bool senderIsCurrent;
    bool heard;
};

// Blocking stops only blockable registrations, per-state or global, and a current-only global
// handler hears nothing from a state that is not current. For example "global, current only, not
// blockable, blocked" is heard because the block does not apply and the sender is current, while
// "global, current only, other tab" is not heard though nothing is blocked.
const DeliveryCase deliveryCases[] = {
    {"tab, blockable, unblocked", false, true, false, false, true, true},
    {"tab, blockable, blocked", false, true, false, true, true, false},
    {"tab, not blockable, blocked", false, false, false, true, true, true},
    {"tab, sender not current", false, true, false, false, false, true},
    {"global, blockable, unblocked, other tab", true, true, false, false, false, true},
    {"global, blockable, blocked", true, true, false, true, true, false},
    {"global, not blockable, blocked", true, false, false, true, true, true},
    {"global, current only, other tab", true, false, true, false, false, false},
    {"global, current only, current tab", true, false, true, false, true, true},
    {"global, current only, blockable, blocked", true, true, true, true, true, false},
    {"global, current only, not blockable, blocked", true, false, true, true, true, true},
};

TEST_F(StateNotifications, DeliveryFollowsBlockingAndCurrentTab)
{
    for (const DeliveryCase& c : deliveryCases) {
        SCOPED_TRACE(c.name);
        // Two fresh states per row: other exists so that a row can notify from a state that is not
        // current.
        CState* current = manager->CreateState();
        CState* other = manager->CreateState();
        manager->SetCurrentContext(current);
        CState* sender = c.senderIsCurrent ? current : other;

        // A per-state handler is bound to the sender, since a state ignores handlers bound to
        // another state; a global one is bound to no state.
        RecordingHandler handler(c.global ? nullptr : sender);
        if (c.global) {
            manager->RegisterHandler(&handler, STATECHANGE_REMOTE_DIR, c.currentTabOnly, c.blockable);
        }
        else {
            sender->RegisterHandler(&handler, STATECHANGE_REMOTE_DIR, c.blockable);
        }
        if (c.blocked) {
            sender->BlockHandlers(STATECHANGE_REMOTE_DIR);
        }

        // The first notification carries both payloads, so the checks below confirm that state,
        // data and data2 reach the handler unchanged.
        sender->NotifyHandlers(STATECHANGE_REMOTE_DIR, "text", sender);
        ASSERT_EQ(handler.heard.size(), c.heard ? 1u : 0u);
        if (c.heard) {
            EXPECT_EQ(handler.heard[0].state, sender);
            EXPECT_EQ(handler.heard[0].data, "text");
            EXPECT_EQ(handler.heard[0].data2, sender);
        }

        // Unblocked, only the current-tab rule can keep it away.
        sender->UnblockHandlers(STATECHANGE_REMOTE_DIR);
        sender->NotifyHandlers(STATECHANGE_REMOTE_DIR);
        // reachable is false only for a current-only global handler with a sender that is not
        // current. Traced: "tab, blockable, blocked" hears 0 and then 1 in total; "global, current
        // only, other tab" stays at 0.
        const bool reachable = !(c.global && c.currentTabOnly && !c.senderIsCurrent);
        EXPECT_EQ(handler.heard.size(), (c.heard ? 1u : 0u) + (reachable ? 1u : 0u));
        // Destroyed per row so the next row starts from two new states; the handler leaves the
        // global list when it goes out of scope at the end of the iteration.
        manager->DestroyAllStates();
    }
}

// STATECHANGE_NONE as a block covers every number, but only on the state that set it; a later
// unblock of one number lifts just that number, and unblocking NONE lifts the rest.
TEST_F(StateNotifications, BlockingNoneBlocksEveryNumberAndOnlyThatState)
{
    CState* a = manager->CreateState();
    CState* b = manager->CreateState();
    RecordingHandler global;
    manager->RegisterHandler(&global, STATECHANGE_SERVER, false, true);
    manager->RegisterHandler(&global, STATECHANGE_LOCAL_DIR, false, true);

    a->BlockHandlers(STATECHANGE_NONE);
    a->NotifyHandlers(STATECHANGE_SERVER);
    a->NotifyHandlers(STATECHANGE_LOCAL_DIR);
    b->NotifyHandlers(STATECHANGE_SERVER);
    // Both of a's notifications were blocked; only b's SERVER arrived.
    ASSERT_EQ(global.heard.size(), 1u);
    EXPECT_EQ(global.heard[0].state, b);

    // With LOCAL_DIR unblocked, SERVER is still blocked on a, so only one of the next two
    // notifications is heard.
    a->UnblockHandlers(STATECHANGE_LOCAL_DIR);
    a->NotifyHandlers(STATECHANGE_SERVER);
    a->NotifyHandlers(STATECHANGE_LOCAL_DIR);
    ASSERT_EQ(global.heard.size(), 2u);
    EXPECT_EQ(global.heard[1].notification, STATECHANGE_LOCAL_DIR);

    a->UnblockHandlers(STATECHANGE_NONE);
    a->NotifyHandlers(STATECHANGE_SERVER);
    EXPECT_EQ(global.heard.size(), 3u);
}

// Delivery order is fixed by kind, not by when registration happened: the state's own handlers in
// their registration order, then the global ones in theirs, although the registrations below
// alternate between the two.
TEST_F(StateNotifications, TheStatesOwnHandlersHearFirstThenTheGlobalOnesInRegistrationOrder)
{
    CState* state = manager->CreateState();
    std::vector<std::string> journal;
    RecordingHandler global1(nullptr, &journal, "global1");
    RecordingHandler own1(state, &journal, "own1");
    RecordingHandler global2(nullptr, &journal, "global2");
    RecordingHandler own2(state, &journal, "own2");
    manager->RegisterHandler(&global1, STATECHANGE_SYNC_BROWSE, false, false);
    state->RegisterHandler(&own1, STATECHANGE_SYNC_BROWSE);
    manager->RegisterHandler(&global2, STATECHANGE_SYNC_BROWSE, false, false);
    state->RegisterHandler(&own2, STATECHANGE_SYNC_BROWSE);

    state->NotifyHandlers(STATECHANGE_SYNC_BROWSE);
    // Each journal entry is the handler's name and the notification number it received.
    EXPECT_EQ(journal, (std::vector<std::string>{"own1:12", "own2:12", "global1:12", "global2:12"}));
}

// A second registration of the same handler for the same number is ignored whatever flags it asks
// for, as are a handler bound to another state and numbers outside the valid range; unregistering
// something never registered changes nothing.
TEST_F(StateNotifications, RegistrationsThatAreRefusedOrRepeated)
{
    CState* state = manager->CreateState();
    CState* other = manager->CreateState();
    RecordingHandler own(state);
    RecordingHandler foreign(other);
    RecordingHandler global;

    // Twice for one number: one call.
    state->RegisterHandler(&own, STATECHANGE_LOCAL_DIR);
    state->RegisterHandler(&own, STATECHANGE_LOCAL_DIR);
    manager->RegisterHandler(&global, STATECHANGE_LOCAL_DIR, false, false);
    manager->RegisterHandler(&global, STATECHANGE_LOCAL_DIR, true, true);
    // HandlerCount reports the global registrations for a number: one despite two calls.
    EXPECT_EQ(manager->HandlerCount(STATECHANGE_LOCAL_DIR), 1u);
    // A handler of another state, and numbers outside 1 to 17.
    state->RegisterHandler(&foreign, STATECHANGE_LOCAL_DIR);
    state->RegisterHandler(&own, STATECHANGE_NONE);
    state->RegisterHandler(&own, STATECHANGE_MAX);
    manager->RegisterHandler(&global, STATECHANGE_NONE, false, false);
    manager->RegisterHandler(&global, STATECHANGE_MAX, false, false);
    EXPECT_EQ(manager->HandlerCount(STATECHANGE_NONE), 0u);
    // Unregistering what is not registered.
    state->UnregisterHandler(&foreign, STATECHANGE_NONE);
    // own was only registered with the state, never with the manager, so this global unregister
    // finds nothing.
    manager->UnregisterHandler(&own, STATECHANGE_LOCAL_DIR);

    state->NotifyHandlers(STATECHANGE_LOCAL_DIR);
    state->NotifyHandlers(STATECHANGE_NONE);
    state->NotifyHandlers(STATECHANGE_MAX);
    // One call each for LOCAL_DIR: the duplicate registrations did not double delivery, and the
    // NONE and MAX notifications reach nobody.
    EXPECT_EQ(own.heard.size(), 1u);
    EXPECT_EQ(global.heard.size(), 1u);
    EXPECT_TRUE(foreign.heard.empty());

    // The global handler still held its (still unblocked) place: the second
    // registration asked for current-only and blockable, and was ignored.
    state->BlockHandlers(STATECHANGE_LOCAL_DIR);
    state->NotifyHandlers(STATECHANGE_LOCAL_DIR);
    EXPECT_EQ(global.heard.size(), 2u);
    // own was registered through the two-argument RegisterHandler and is now kept away by the
    // block, so that form registers as blockable.
    EXPECT_EQ(own.heard.size(), 1u);
}

// Unregistering with STATECHANGE_NONE removes a handler from every number on the state it is
// called on, but the global list is separate and needs its own call.
TEST_F(StateNotifications, UnregisteringOneNumberOrAll)
{
    CState* state = manager->CreateState();
    RecordingHandler own(state);
    state->RegisterHandler(&own, STATECHANGE_LOCAL_DIR);
    state->RegisterHandler(&own, STATECHANGE_SERVER);
    state->RegisterHandler(&own, STATECHANGE_ENCRYPTION);
    manager->RegisterHandler(&own, STATECHANGE_ENCRYPTION, false, false);

    state->UnregisterHandler(&own, STATECHANGE_LOCAL_DIR);
    state->NotifyHandlers(STATECHANGE_LOCAL_DIR);
    state->NotifyHandlers(STATECHANGE_SERVER);
    // LOCAL_DIR no longer reaches own; SERVER still does.
    EXPECT_EQ(own.heard.size(), 1u);

    state->UnregisterHandler(&own, STATECHANGE_NONE);
    state->NotifyHandlers(STATECHANGE_SERVER);
    state->NotifyHandlers(STATECHANGE_ENCRYPTION);
    // Only the global registration is left.
    EXPECT_EQ(own.heard.size(), 2u);
    manager->UnregisterHandler(&own, STATECHANGE_NONE);
    // The manager's NONE unregister emptied the global ENCRYPTION list.
    EXPECT_EQ(manager->HandlerCount(STATECHANGE_ENCRYPTION), 0u);
}

TEST_F(StateNotifications, AHandlerLeavesEveryListWhenItIsDestroyed)
{
    CState* a = manager->CreateState();
    CState* b = manager->CreateState();
    RecordingHandler survivor(a);
    a->RegisterHandler(&survivor, STATECHANGE_SERVER);
    {
        // Registered with its own state, globally, and (through a second
        // handler object pointing at b) nowhere else; the destructor must
        // reach every list.
        RecordingHandler doomed(a);
        a->RegisterHandler(&doomed, STATECHANGE_SERVER);
        a->RegisterHandler(&doomed, STATECHANGE_LOCAL_DIR);
        manager->RegisterHandler(&doomed, STATECHANGE_SERVER, false, false);
        // Rebinding m_pState to b is what lets b accept the registration; the handler stays
        // registered with a as well.
        doomed.m_pState = b;
        b->RegisterHandler(&doomed, STATECHANGE_SERVER);
        // The count is the single global registration of doomed.
        EXPECT_EQ(manager->HandlerCount(STATECHANGE_SERVER), 1u);
    }
    EXPECT_EQ(manager->HandlerCount(STATECHANGE_SERVER), 0u);
    // A call of a destroyed handler would be a use after free.
    a->NotifyHandlers(STATECHANGE_SERVER);
    a->NotifyHandlers(STATECHANGE_LOCAL_DIR);
    b->NotifyHandlers(STATECHANGE_SERVER);
    // Only survivor's own SERVER registration is left to be called.
    EXPECT_EQ(survivor.heard.size(), 1u);
}

// Destroying a state clears m_pState of every handler still registered with it; a handler bound to
// it but not registered keeps its dangling pointer.
TEST_F(StateNotifications, DestroyedStatesLeaveTheirHandlersWithoutState)
{
    CState* state = manager->CreateState();
    auto listening = std::make_unique<RecordingHandler>(state);
    RecordingHandler notRegistered(state);
    state->RegisterHandler(listening.get(), STATECHANGE_REMOTE_DIR);
    state->RegisterHandler(listening.get(), STATECHANGE_SERVER);

    manager->DestroyAllStates();
    EXPECT_EQ(listening->m_pState, nullptr);
    // Only handlers still registered learn of it.
    EXPECT_EQ(notRegistered.m_pState, state);
    // Cleared by hand, since its pointer names a destroyed state and nothing else resets it.
    notRegistered.m_pState = nullptr;
    // Destroying the handler afterwards touches no dead state.
    listening.reset();
}

// CreateState announces the new state with NEWCONTEXT but never makes it current; only
// SetCurrentContext sends CHANGEDCONTEXT.
TEST_F(StateNotifications, NewStatesAreNotMadeCurrent)
{
    RecordingHandler global;
    manager->RegisterHandler(&global, STATECHANGE_NEWCONTEXT, false, false);
    manager->RegisterHandler(&global, STATECHANGE_CHANGEDCONTEXT, false, false);

    CState* a = manager->CreateState();
    EXPECT_EQ(manager->GetCurrentContext(), nullptr);
    ASSERT_EQ(global.heard.size(), 1u);
    EXPECT_EQ(global.heard[0].notification, STATECHANGE_NEWCONTEXT);
    EXPECT_EQ(global.heard[0].state, a);

    manager->SetCurrentContext(a);
    CState* b = manager->CreateState();
    EXPECT_EQ(manager->GetCurrentContext(), a);
    EXPECT_EQ(manager->GetAllStates(), (std::vector<CState*>{a, b}));
    // Three entries: NEWCONTEXT for a, CHANGEDCONTEXT for a, then NEWCONTEXT for b.
    ASSERT_EQ(global.heard.size(), 3u);
    EXPECT_EQ(global.heard[1].notification, STATECHANGE_CHANGEDCONTEXT);
    EXPECT_EQ(global.heard[1].state, a);
}

// Setting the state that is already current, or nullptr, sends nothing and leaves the current
// state alone; only the switches to a and to b are announced.
TEST_F(StateNotifications, SetCurrentContextIgnoresTheCurrentAndForeignStates)
{
    CState* a = manager->CreateState();
    CState* b = manager->CreateState();
    RecordingHandler global;
    manager->RegisterHandler(&global, STATECHANGE_CHANGEDCONTEXT, false, false);

    manager->SetCurrentContext(a);
    manager->SetCurrentContext(a);
    manager->SetCurrentContext(nullptr);
    EXPECT_EQ(manager->GetCurrentContext(), a);
    manager->SetCurrentContext(b);
    EXPECT_EQ(manager->GetCurrentContext(), b);

    ASSERT_EQ(global.heard.size(), 2u);
    EXPECT_EQ(global.heard[0].state, a);
    EXPECT_EQ(global.heard[1].state, b);
}

// A current-only handler is checked against whichever state is current when the notification is
// sent, so it hears a's notification while a is current and b's after the switch, two in total.
TEST_F(StateNotifications, ACurrentOnlyHandlerFollowsTheCurrentTab)
{
    CState* a = manager->CreateState();
    CState* b = manager->CreateState();
    RecordingHandler global;
    manager->RegisterHandler(&global, STATECHANGE_SERVER, true, false);

    manager->SetCurrentContext(a);
    a->NotifyHandlers(STATECHANGE_SERVER);
    b->NotifyHandlers(STATECHANGE_SERVER);
    manager->SetCurrentContext(b);
    a->NotifyHandlers(STATECHANGE_SERVER);
    b->NotifyHandlers(STATECHANGE_SERVER);

    ASSERT_EQ(global.heard.size(), 2u);
    EXPECT_EQ(global.heard[0].state, a);
    EXPECT_EQ(global.heard[1].state, b);
}

// NotifyAllHandlers notifies from each state in creation order: a plain global handler hears one
// call per state, a current-only one hears only the current state b, and a state's own handler
// hears its state once.
TEST_F(StateNotifications, NotifyAllHandlersReachesAGlobalHandlerOncePerState)
{
    CState* a = manager->CreateState();
    CState* b = manager->CreateState();
    CState* c = manager->CreateState();
    manager->SetCurrentContext(b);
    RecordingHandler every;
    RecordingHandler currentOnly;
    RecordingHandler ownOfC(c);
    manager->RegisterHandler(&every, STATECHANGE_APPLYFILTER, false, true);
    manager->RegisterHandler(&currentOnly, STATECHANGE_APPLYFILTER, true, false);
    c->RegisterHandler(&ownOfC, STATECHANGE_APPLYFILTER);

    manager->NotifyAllHandlers(STATECHANGE_APPLYFILTER);
    ASSERT_EQ(every.heard.size(), 3u);
    EXPECT_EQ(every.heard[0].state, a);
    EXPECT_EQ(every.heard[1].state, b);
    EXPECT_EQ(every.heard[2].state, c);
    ASSERT_EQ(currentOnly.heard.size(), 1u);
    EXPECT_EQ(currentOnly.heard[0].state, b);
    EXPECT_EQ(ownOfC.heard.size(), 1u);
}

// NotifyGlobalHandlers reaches the manager's handlers without a sending state, so neither a's
// block of every number nor the missing current state keeps the current-only, blockable handler
// away, and the recorded state is nullptr.
TEST_F(StateNotifications, GlobalNotificationsIgnoreBlockingAndTheCurrentTab)
{
    CState* a = manager->CreateState();
    a->BlockHandlers(STATECHANGE_NONE);
    RecordingHandler currentOnlyBlockable;
    manager->RegisterHandler(&currentOnlyBlockable, STATECHANGE_QUEUEPROCESSING, true, true);

    manager->NotifyGlobalHandlers(STATECHANGE_QUEUEPROCESSING);
    ASSERT_EQ(currentOnlyBlockable.heard.size(), 1u);
    EXPECT_EQ(currentOnlyBlockable.heard[0].state, nullptr);
}

// DestroyAllStates first announces the change to no current state, then removes the states newest
// first, sending REMOVECONTEXT for each.
TEST_F(StateNotifications, DestroyAllStatesAnnouncesNoCurrentStateThenRemovesTheNewestFirst)
{
    CState* a = manager->CreateState();
    CState* b = manager->CreateState();
    CState* c = manager->CreateState();
    manager->SetCurrentContext(b);

    RecordingHandler every;
    RecordingHandler currentOnly;
    manager->RegisterHandler(&every, STATECHANGE_CHANGEDCONTEXT, false, false);
    manager->RegisterHandler(&every, STATECHANGE_REMOVECONTEXT, false, false);
    manager->RegisterHandler(&currentOnly, STATECHANGE_CHANGEDCONTEXT, true, false);
    manager->RegisterHandler(&currentOnly, STATECHANGE_REMOVECONTEXT, true, false);

    manager->DestroyAllStates();
    EXPECT_TRUE(manager->GetAllStates().empty());
    EXPECT_EQ(manager->GetCurrentContext(), nullptr);

    ASSERT_EQ(every.heard.size(), 4u);
    EXPECT_EQ(every.heard[0].notification, STATECHANGE_CHANGEDCONTEXT);
    EXPECT_EQ(every.heard[0].state, nullptr);
    // Removal order is the reverse of creation: c, b, a.
    const CState* removed[] = {c, b, a};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(every.heard[i + 1].notification, STATECHANGE_REMOVECONTEXT);
        EXPECT_EQ(every.heard[i + 1].state, removed[i]);
    }
    // With no current state, a current-only handler hears the change to
    // none but none of the removals.
    ASSERT_EQ(currentOnly.heard.size(), 1u);
    EXPECT_EQ(currentOnly.heard[0].notification, STATECHANGE_CHANGEDCONTEXT);
}

}  // namespace
