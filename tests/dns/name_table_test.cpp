// NameTable: every text reads back as itself, equal texts share one id,
// different texts never do, and the held enclosing names come longest
// first with the place where each starts in the text.
#include "dns/name_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Texts a name can be: the root, no final dot, empty and doubled labels,
// case, a label longer than a length byte holds, more labels than a wire
// name holds.
std::vector<std::string> OddTexts() {
    std::string deep;
    for (int i = 0; i < 700; ++i) deep += "a.";
    return {".",     "",        "com.",          "COM.",   "a..b.", "..",      "...",
            ".a.",   "a",       "a.b",           "a.b.",   "b.",    "x.a.b.", std::string(300, 'q') + ".com.",
            deep,    deep + "z", "with space.x.", std::string("nul\0byte.", 9)};
}

TEST(NameTable, EveryTextReadsBackAndEqualTextsShareAnId) {
    NameTable t;
    std::map<std::string, NameTable::Id> ids;
    for (const auto& text : OddTexts()) {
        SCOPED_TRACE(text.substr(0, 40));
        const NameTable::Id id = t.Intern(text);
        EXPECT_EQ(t.Text(id), text);
        EXPECT_EQ(t.Find(text), id);
        EXPECT_EQ(t.Intern(text), id);
        ids.emplace(text, id);
    }
    // Different texts, different ids.
    std::map<NameTable::Id, std::string> back;
    for (const auto& [text, id] : ids) EXPECT_TRUE(back.emplace(id, text).second) << text.substr(0, 40);
    EXPECT_EQ(t.Find("missing.com."), NameTable::kNone);
    EXPECT_EQ(t.Find("Com."), NameTable::kNone);
    EXPECT_EQ(t.Find("."), NameTable::Root);
}

// Labels are hashed and compared a word at a time with overlapping ends:
// at every length around the word sizes, a label that differs from
// another in any one byte is another name.
TEST(NameTable, LabelsDifferingInOneByteAreDifferentNames) {
    NameTable t;
    std::map<std::string, NameTable::Id> ids;
    for (size_t len = 1; len <= 40; ++len)
        for (size_t at = 0; at < len; ++at) {
            std::string label(len, 'a');
            label[at] = 'b';
            for (const std::string& text : {label + ".z.", label}) {
                const NameTable::Id id = t.Intern(text);
                ASSERT_EQ(t.Text(id), text);
                ASSERT_TRUE(ids.emplace(text, id).second);
            }
        }
    std::map<NameTable::Id, std::string> back;
    for (const auto& [text, id] : ids) {
        ASSERT_EQ(t.Find(text), id) << text;
        ASSERT_TRUE(back.emplace(id, text).second) << text;
        std::string other = text;
        other[other.find('b')] = 'c';
        ASSERT_EQ(t.Find(other), NameTable::kNone) << other;
    }
}

TEST(NameTable, ManyNamesSurviveGrowingAndClear) {
    NameTable t;
    std::vector<NameTable::Id> ids;
    for (int i = 0; i < 50000; ++i) ids.push_back(t.Intern(std::string("h").append(std::to_string(i)) + ".zone" + std::to_string(i % 7) + "."));
    for (int i = 0; i < 50000; i += 997) {
        const std::string text = std::string("h").append(std::to_string(i)) + ".zone" + std::to_string(i % 7) + ".";
        EXPECT_EQ(t.Find(text), ids[static_cast<size_t>(i)]);
        EXPECT_EQ(t.Text(ids[static_cast<size_t>(i)]), text);
    }
    EXPECT_EQ(t.size(), 50007u);  // the names and their seven zones
    t.Clear();
    EXPECT_EQ(t.Find("h1.zone1."), NameTable::kNone);
    EXPECT_EQ(t.size(), 0u);
    t.Reserve(100000);
    EXPECT_EQ(t.Text(t.Intern("again.")), "again.");
}

TEST(NameTable, HeadAndFlagsBelongToOneName) {
    NameTable t;
    const NameTable::Id a = t.Intern("a.example."), b = t.Intern("b.example.");
    EXPECT_EQ(t.HeadOf(a), NameTable::kNone);
    t.SetHead(a, 7);
    t.SetFlags(b, 3);
    EXPECT_EQ(t.HeadOf(a), 7u);
    EXPECT_EQ(t.HeadOf(b), NameTable::kNone);
    EXPECT_EQ(t.Flags(a), 0);
    EXPECT_EQ(t.Flags(b), 3);
    EXPECT_EQ(t.Parent(a), t.Find("example."));
}

TEST(NameTable, HeldEnclosingNamesLongestFirst) {
    NameTable t;
    t.Intern("www.example.com.");
    t.Intern("a..b.");
    t.Intern("x.y");
    struct Case {
        std::string text;
        std::vector<std::string> held;  // the texts found, in order
    };
    const Case cases[] = {
        {"www.example.com.", {"www.example.com.", "example.com.", "com."}},
        {"new.www.example.com.", {"www.example.com.", "example.com.", "com."}},
        {"other.com.", {"com."}},
        {"com.", {"com."}},
        {"net.", {}},
        {".", {}},
        {"", {}},
        {"q.a..b.", {"a..b.", ".b.", "b."}},
        {"x.y", {"x.y", "y"}},
        {"z.x.y", {"x.y", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        t.ForEachHeld(c.text, [&](NameTable::Id id, size_t offset) {
            EXPECT_EQ(t.Text(id), c.text.substr(offset));
            got.push_back(c.text.substr(offset));
            return false;
        });
        EXPECT_EQ(got, c.held);
    }
    std::vector<std::string> stopped;
    t.ForEachHeld("www.example.com.", [&](NameTable::Id, size_t offset) {
        stopped.push_back(std::string("www.example.com.").substr(offset));
        return stopped.size() == 2;
    });
    EXPECT_EQ(stopped, (std::vector<std::string>{"www.example.com.", "example.com."}));
}

TEST(NameTable, WhatWasMissingIsFoundOnceAdded) {
    NameTable t;
    t.Intern("com.");
    EXPECT_EQ(t.Find("new.com."), NameTable::kNone);
    t.ForEachHeld("new.com.", [](NameTable::Id, size_t) { return false; });
    EXPECT_EQ(t.Find("new.com."), NameTable::kNone);
    const NameTable::Id id = t.Intern("new.com.");
    EXPECT_EQ(t.Find("new.com."), id);
    // Added on the way to another name counts as added too.
    EXPECT_EQ(t.Find("b.com."), NameTable::kNone);
    t.Intern("a.b.com.");
    EXPECT_NE(t.Find("b.com."), NameTable::kNone);
    t.Clear();
    EXPECT_EQ(t.Find("new.com."), NameTable::kNone);
}

TEST(NameTable, RandomTextsAgreeWithAPlainMap) {
    std::mt19937 rng(7);
    const char alphabet[] = "ab.A-";
    NameTable t;
    // The names held: those interned and the ones enclosing them (the text
    // after each dot), with the two roots always there.
    std::map<std::string, NameTable::Id> model{{".", NameTable::Root}, {"", t.Find("")}};
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const size_t n = rng() % 9;
        for (size_t k = 0; k < n; ++k) text += alphabet[rng() % 5];
        if (rng() % 2) {
            const NameTable::Id id = t.Intern(text);
            auto [it, added] = model.emplace(text, id);
            ASSERT_EQ(it->second, id) << "[" << text << "]";
            ASSERT_EQ(t.Text(id), text);
            for (size_t dot = text.find('.'); dot != std::string::npos && dot + 1 < text.size();
                 dot = text.find('.', dot + 1)) {
                const std::string tail = text.substr(dot + 1);
                ASSERT_NE(t.Find(tail), NameTable::kNone) << "[" << tail << "]";
                model.emplace(tail, t.Find(tail));
            }
        } else {
            auto it = model.find(text);
            ASSERT_EQ(t.Find(text), it == model.end() ? NameTable::kNone : it->second) << "[" << text << "]";
        }
    }
}

}  // namespace
