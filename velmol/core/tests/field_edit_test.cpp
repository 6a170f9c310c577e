// The value in force of a field acting on every keystroke, checked against
// a model of the rule written here: a field over one double whose accepted
// texts are the whole numbers 0 .. 100 in digits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "velmol/core/field_edit.h"

using velmol::field_edit;

namespace {

bool accepted(const std::string &t, double *v)
{
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    const int x = std::atoi(t.c_str());
    if (x > 100) return false;
    *v = x;
    return true;
}

struct document {
    double value = 0;
    int stores = 0;
    int store(const char *text, std::string *message)
    {
        ++stores;
        double v;
        if (!accepted(text, &v)) {
            if (message) *message = "The value must be a number from 0 to 100.";
            return 0;
        }
        value = v;
        return 1;
    }
};

}  // namespace

TEST(FieldEdit, PrefixesOfARefusedTextLeaveTheValueFromBeforeTheEdit)
{
    document d;
    d.value = 7;
    field_edit f("7");
    auto store = [&](const char *t, std::string *m) { return d.store(t, m); };
    std::string message;
    // "1e308" key by key, with "10" and "100" accepted on the way to "1000"
    const struct {
        const char *text;
        int taken;
        double value;
    } steps[] = {{"1", 1, 1},    {"10", 1, 10},   {"100", 1, 100},
                 {"1000", 0, 7}, {"100", 1, 100}, {"100x", 0, 7}};
    for (const auto &s : steps) {
        EXPECT_EQ(f.changed(s.text, store, &message), s.taken) << s.text;
        EXPECT_EQ(d.value, s.value) << s.text;
        EXPECT_EQ(message.empty(), s.taken == 1) << s.text;
    }
    EXPECT_EQ(message, "The value must be a number from 0 to 100. The value in force stays 7.");
    // leaving the field with 100 in force makes 100 the value of the next edit
    EXPECT_EQ(f.changed("100", store, &message), 1);
    f.ended();
    EXPECT_EQ(f.changed("", store, &message), 0);
    EXPECT_EQ(d.value, 100);
    EXPECT_EQ(message, "The value must be a number from 0 to 100. The value in force stays 100.");
    // a window's write is in force at once and ends the edit
    d.value = 42;
    f.written(" 42 ");
    EXPECT_EQ(f.changed("4x", store, &message), 0);
    EXPECT_EQ(message, "The value must be a number from 0 to 100. The value in force stays 42.");
    EXPECT_EQ(f.in_force(), " 42 ");
    // a field made empty says only that nothing changed
    field_edit empty("");
    EXPECT_EQ(empty.changed("x", store, &message), 0);
    EXPECT_EQ(message, "The value must be a number from 0 to 100. The value in force is unchanged.");
}

// Random edits (typed keys, deletions, whole texts, leaving the field, the
// window's writes): after every change the document holds the value of the
// text when accepted, and otherwise the value in force when the edit began.
TEST(FieldEdit, TheValueInForceFollowsTheRuleOverManyEdits)
{
    const char keys[] = {'0', '1', '5', '9', 'e', 'x'};
    unsigned seed = 99;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int run = 0; run < 300; run++) {
        document d;
        d.value = 3;
        std::string text = "3";
        field_edit f(text.c_str());
        auto store = [&](const char *t, std::string *m) { return d.store(t, m); };
        double at_edit_start = 3;
        bool editing = false;
        for (int step = 0; step < 40; step++) {
            const unsigned what = next(10);
            if (what == 0) {
                f.ended();
                editing = false;
                continue;
            }
            if (what == 1) {
                // the window writes a value of its own
                d.value = next(101);
                text = std::to_string((int)d.value);
                f.written(text.c_str());
                editing = false;
                continue;
            }
            if (what < 4 && !text.empty())
                text.erase(text.size() - 1);
            else
                text += keys[next(sizeof keys)];
            if (!editing) {
                at_edit_start = d.value;
                editing = true;
            }
            std::string message;
            double v;
            const bool ok = accepted(text, &v);
            EXPECT_EQ(f.changed(text.c_str(), store, &message), ok ? 1 : 0) << text;
            EXPECT_EQ(d.value, ok ? v : at_edit_start) << text;
            EXPECT_EQ(message.empty(), ok) << text;
        }
    }
}
