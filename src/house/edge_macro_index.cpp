/*
 * Maps each timer edge's address to a macro pointer that the table does not own. Lookup, insertion
 * and removal all probe linearly from the edge's home place to the edge itself or the first empty
 * place. Growth rehashes every entry, because home places depend on the table size.
 */
#include "house/edge_macro_index.h"

#include <bit>

namespace lumidor {

std::size_t TEdgeMacroIndex::Home(const TSingleTimer *edge) const
{
    // Fibonacci hashing of the address: its top bits spread even neighbouring edges.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(edge));
    // With 16 places, bits is 4 and the shift by 60 leaves a place from 0 to 15.
    const int bits = std::countr_zero(m_entries.size());
    return bits == 0 ? 0 : std::size_t((address * 0x9e3779b97f4a7c15ull) >> (64 - bits));
}

std::size_t TEdgeMacroIndex::PlaceOf(const TSingleTimer *edge) const
{
    const std::size_t mask = m_entries.size() - 1;
    std::size_t place = Home(edge);
    // Ends because at least half the places are empty; callers must rule out a table without
    // places first.
    while (m_entries[place].Edge != nullptr && m_entries[place].Edge != edge)
        place = (place + 1) & mask;
    return place;
}

TMacroActionList *TEdgeMacroIndex::Find(const TSingleTimer *edge) const
{
    if (m_count == 0)
        return nullptr;
    const TEntry &entry = m_entries[PlaceOf(edge)];
    return entry.Edge == edge ? entry.Macro : nullptr;
}

void TEdgeMacroIndex::Set(const TSingleTimer *edge, TMacroActionList *macro)
{
    // The ninth edge in 16 places gives 18 > 16, so the table doubles before probing.
    if (2 * (m_count + 1) > m_entries.size())
        Grow();
    TEntry &entry = m_entries[PlaceOf(edge)];
    if (entry.Edge == nullptr) {
        entry.Edge = edge;
        ++m_count;
    }
    entry.Macro = macro;
}

void TEdgeMacroIndex::Erase(const TSingleTimer *edge)
{
    if (m_count == 0)
        return;
    const std::size_t mask = m_entries.size() - 1;
    std::size_t hole = PlaceOf(edge);
    if (m_entries[hole].Edge == nullptr)
        return;
    // Entries after the hole that probed past it move back into it, so that every entry stays
    // reachable from its home place without gaps.
    for (std::size_t place = (hole + 1) & mask; m_entries[place].Edge != nullptr;
         place = (place + 1) & mask) {
        const std::size_t home = Home(m_entries[place].Edge);
        // Distances wrap: with 16 places, hole 14 and place 1, home 15 gives 0 < 3 and stays, home
        // 14 gives 15 and moves.
        const bool homeAfterHole = ((home - hole - 1) & mask) < ((place - hole) & mask);
        if (!homeAfterHole) {
            m_entries[hole] = m_entries[place];
            hole = place;
        }
    }
    m_entries[hole] = TEntry{};
    --m_count;
}

void TEdgeMacroIndex::Clear()
{
    // Keeps the table's size, so refilling needs no regrowth.
    m_entries.assign(m_entries.size(), TEntry{});
    m_count = 0;
}

void TEdgeMacroIndex::Grow()
{
    std::vector<TEntry> old(std::max<std::size_t>(16, 2 * m_entries.size()));
    old.swap(m_entries);
    m_count = 0;
    for (const TEntry &entry : old) {
        if (entry.Edge != nullptr)
            Set(entry.Edge, entry.Macro);
    }
}

} // namespace lumidor
