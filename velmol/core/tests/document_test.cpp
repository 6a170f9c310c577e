// Who is told what: subscriptions by mask, merged announcements, and
// unsubscribing from inside a delivery.
#include "velmol/core/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmol;

namespace {

struct heard {
    std::vector<unsigned> calls;
    document::listener fn()
    {
        return [this](unsigned c) { calls.push_back(c); };
    }
};

}  // namespace

TEST(Document, EachSubscriberHearsOnlyItsFlags)
{
    document doc;
    heard info, view, plot;
    doc.subscribe(DOC_INFO, info.fn());
    doc.subscribe(DOC_MAIN_VIEW, view.fn());
    doc.subscribe(DOC_FREQ_PLOT, plot.fn());
    struct {
        unsigned announced;
        size_t info, view, plot;
    } cases[] = {
        {DOC_VIEW, 0, 1, 0},                     // a camera turn: no new text
        {DOC_BONDS, 1, 1, 0},                    // bonds again: the bond form may have gone
        {DOC_SELECTION, 1, 1, 0},                // a pick
        {DOC_FREQ_PLOT, 0, 0, 1},                // zoom of the spectrum alone
        {DOC_RESULTS | DOC_FREQ_PLOT, 1, 1, 1},  // another vibration
        {DOC_SURFACES, 0, 1, 0},
        {0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        info.calls.clear();
        view.calls.clear();
        plot.calls.clear();
        doc.changed(c.announced);
        EXPECT_EQ(info.calls.size(), c.info) << c.announced;
        EXPECT_EQ(view.calls.size(), c.view) << c.announced;
        EXPECT_EQ(plot.calls.size(), c.plot) << c.announced;
    }
    // a listener is given the flags of its mask, not the others
    info.calls.clear();
    doc.changed(DOC_ATOMS | DOC_VIEW | DOC_FREQ_PLOT);
    ASSERT_EQ(info.calls.size(), 1u);
    EXPECT_EQ(info.calls[0], (unsigned)DOC_ATOMS);
}

TEST(Document, BatchMergesAnnouncementsIntoOneDelivery)
{
    document doc;
    heard h;
    doc.subscribe(~0u, h.fn());
    {
        change_batch outer(&doc);
        doc.changed(DOC_ATOMS);
        {
            change_batch inner(&doc);
            doc.changed(DOC_BONDS);
        }
        EXPECT_TRUE(h.calls.empty()) << "delivered before the outer batch ended";
        doc.changed(DOC_SELECTION);
    }
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0], (unsigned)(DOC_ATOMS | DOC_BONDS | DOC_SELECTION));
    // a batch that announced nothing tells nobody
    {
        change_batch quiet(&doc);
    }
    EXPECT_EQ(h.calls.size(), 1u);
    // and a null document is no fault
    {
        change_batch none(nullptr);
    }
    announce(nullptr, DOC_ATOMS);
}

TEST(Document, AnnouncementFromAListenerFollowsInTheNextRound)
{
    document doc;
    std::string order;
    doc.subscribe(DOC_ATOMS, [&](unsigned) {
        order += "a";
        doc.changed(DOC_BONDS);  // e.g. moved atoms give other bonds
    });
    doc.subscribe(DOC_ATOMS | DOC_BONDS, [&](unsigned c) { order += c & DOC_ATOMS ? "A" : "B"; });
    doc.changed(DOC_ATOMS);
    // the second listener hears the first round whole before the second
    EXPECT_EQ(order, "aAB");
}

TEST(Document, UnsubscribedListenersAreNotCalledAgain)
{
    document doc;
    heard stays;
    int self_calls = 0, later_calls = 0;
    int later = 0;
    int self = 0;
    self = doc.subscribe(~0u, [&](unsigned) {
        self_calls++;
        doc.unsubscribe(self);  // a window closing from its own handler
        doc.unsubscribe(later);
    });
    later = doc.subscribe(~0u, [&](unsigned) { later_calls++; });
    doc.subscribe(~0u, stays.fn());
    EXPECT_EQ(doc.subscribers(), 3);
    doc.changed(DOC_VIEW);
    doc.changed(DOC_VIEW);
    EXPECT_EQ(self_calls, 1);
    EXPECT_EQ(later_calls, 0);
    EXPECT_EQ(stays.calls.size(), 2u);
    EXPECT_EQ(doc.subscribers(), 1);
    doc.unsubscribe(12345);  // unknown: ignored
    EXPECT_EQ(doc.subscribers(), 1);
}

TEST(Document, SubscriberAddedDuringDeliveryHearsOnlyLaterAnnouncements)
{
    document doc;
    heard added;
    bool once = false;
    doc.subscribe(~0u, [&](unsigned) {
        if (once) return;
        once = true;
        doc.subscribe(~0u, added.fn());
    });
    doc.changed(DOC_RESULTS);
    EXPECT_TRUE(added.calls.empty());
    doc.changed(DOC_SURFACES);
    ASSERT_EQ(added.calls.size(), 1u);
    EXPECT_EQ(added.calls[0], (unsigned)DOC_SURFACES);
}

TEST(Document, ReachesTheMoleculeThroughItsViewRecord)
{
    document doc;
    EXPECT_EQ(doc.molecule(), nullptr);
    model m{};
    model_data md{};
    md.model = &m;
    doc.set_view(&md);
    EXPECT_EQ(doc.view(), &md);
    EXPECT_EQ(doc.molecule(), &m);
}

TEST(Document, LifetimeExpiresWithTheDocument)
{
    std::weak_ptr<const char> alive;
    {
        document doc;
        alive = doc.lifetime();
        EXPECT_FALSE(alive.expired());
    }
    EXPECT_TRUE(alive.expired());
}

// The one rule, change by change: what each change leaves out of date.
TEST(Document, WhatEachChangeMakesStale)
{
    const unsigned shown = STALE_PICTURE | STALE_INFO;
    struct {
        unsigned change;
        unsigned stale;
    } rule[] = {
        {DOC_ATOMS_ADDED, shown},
        {DOC_ATOMS_REMOVED, shown},
        {DOC_ATOMS_MOVED, shown},
        {DOC_BONDS_ADDED, shown},
        {DOC_BONDS_REMOVED, shown},
        {DOC_BOND_ORDERS, shown},
        {DOC_TYPES, shown},
        {DOC_SELECTION, shown},
        {DOC_RESULTS, shown},
        {DOC_MODEL, shown},
        {DOC_VIEW, STALE_PICTURE},  // a camera turn leaves the text as it was
        {DOC_SURFACES, STALE_PICTURE},
        {DOC_ORB_DIAGRAM, STALE_ORB_DIAGRAM},
        {DOC_FREQ_PLOT, STALE_FREQ_PLOT},
        {DOC_NMR_PLOT, STALE_NMR_PLOT},
        {DOC_HISTORY_PLOT, STALE_HISTORY_PLOT},
        {DOC_UNDO_LIST, STALE_UNDO_CONTROLS},  // a failed Undo redraws nothing
        {DOC_VIEW | DOC_HISTORY_PLOT, STALE_PICTURE | STALE_HISTORY_PLOT},
        {0, 0},
    };
    for (const auto &r : rule) EXPECT_EQ(stale_after(r.change), r.stale) << "change " << r.change;
    // the object flags still stand for every operation on the object
    EXPECT_EQ((unsigned)DOC_ATOMS, (unsigned)(DOC_ATOMS_ADDED | DOC_ATOMS_REMOVED | DOC_ATOMS_MOVED));
    EXPECT_EQ((unsigned)DOC_BONDS, (unsigned)(DOC_BONDS_ADDED | DOC_BONDS_REMOVED | DOC_BOND_ORDERS));
    EXPECT_EQ(DOC_MAIN_VIEW, (unsigned)(DOC_ATOMS | DOC_BONDS | DOC_TYPES | DOC_SELECTION | DOC_VIEW |
                                        DOC_SURFACES | DOC_RESULTS | DOC_MODEL));
    EXPECT_EQ(DOC_INFO,
              (unsigned)(DOC_ATOMS | DOC_BONDS | DOC_TYPES | DOC_SELECTION | DOC_RESULTS | DOC_MODEL));
}

TEST(Document, AViewWatchesWhatItShows)
{
    document doc;
    heard info, controls;
    doc.watch(STALE_INFO, info.fn());
    doc.watch(STALE_UNDO_CONTROLS | STALE_NMR_PLOT, controls.fn());
    doc.changed(DOC_ATOMS_MOVED | DOC_VIEW);
    doc.changed(DOC_VIEW);
    doc.changed(DOC_UNDO_LIST | DOC_BOND_ORDERS);
    // told which of the kinds it watches are stale, not the changes
    ASSERT_EQ(info.calls.size(), 2u);
    EXPECT_EQ(info.calls[0], (unsigned)STALE_INFO);
    EXPECT_EQ(info.calls[1], (unsigned)STALE_INFO);
    ASSERT_EQ(controls.calls.size(), 1u);
    EXPECT_EQ(controls.calls[0], (unsigned)STALE_UNDO_CONTROLS);
    // a watcher ends like any subscription
    int id = doc.watch(STALE_PICTURE, info.fn());
    doc.unsubscribe(id);
    doc.changed(DOC_SURFACES);
    EXPECT_EQ(info.calls.size(), 2u);
}
