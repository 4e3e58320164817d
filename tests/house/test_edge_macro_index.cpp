// The builder's table of edges and their macros answers as a map does, through growth, overwrites
// and removals that leave runs of displaced entries behind.
#include "house/edge_macro_index.h"

#include "house/macros.h"
#include "house/timers.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

using namespace lumidor;

namespace {

TEST(EdgeMacroIndex, AnswersAsAMapThroughAnyMixOfChanges)
{
    std::vector<TSingleTimer> edges(3000);
    std::vector<TMacroActionList> macros(7);
    struct Case
    {
        const char *name;
        std::size_t edges; // the edges in play: few make long runs of removals and overwrites
        int steps;
        int eraseShare; // in percent
    };
    const Case cases[] = {
        {"a few edges, churned", 20, 4000, 45},
        {"growth past thousands", 3000, 12000, 10},
        {"as many removals as entries", 600, 20000, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        TEdgeMacroIndex index;
        std::unordered_map<const TSingleTimer *, TMacroActionList *> expected;
        for (int step = 0; step < c.steps; ++step) {
            const TSingleTimer *edge = &edges[random() % c.edges];
            if (int(random() % 100) < c.eraseShare) {
                index.Erase(edge);
                expected.erase(edge);
            } else {
                TMacroActionList *macro = random() % 8 == 0 ? nullptr : &macros[random() % macros.size()];
                index.Set(edge, macro);
                expected[edge] = macro;
            }
            if (step % 97 == 0) {
                ASSERT_EQ(index.Size(), expected.size()) << step;
                for (std::size_t e = 0; e < c.edges; ++e) {
                    const auto it = expected.find(&edges[e]);
                    ASSERT_EQ(index.Find(&edges[e]), it == expected.end() ? nullptr : it->second) << step;
                }
            }
        }
        index.Clear();
        EXPECT_EQ(index.Size(), 0u);
        EXPECT_EQ(index.Find(&edges[0]), nullptr);
        index.Set(&edges[1], &macros[2]);
        EXPECT_EQ(index.Find(&edges[1]), &macros[2]);
    }
}

TEST(EdgeMacroIndex, EmptyAndSwappedTablesAnswer)
{
    TSingleTimer a, b;
    TMacroActionList m;
    TEdgeMacroIndex first, second;
    EXPECT_EQ(first.Find(&a), nullptr);
    first.Erase(&a); // nothing to remove
    first.Set(&a, &m);
    first.swap(second);
    EXPECT_EQ(first.Find(&a), nullptr);
    EXPECT_EQ(second.Find(&a), &m);
    EXPECT_EQ(second.Find(&b), nullptr);
    EXPECT_EQ(second.Size(), 1u);
}

} // namespace
