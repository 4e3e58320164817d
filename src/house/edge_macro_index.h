#pragma once

// Which macro starts each timer edge of the image builder. The builder asks this for every edge
// it copies, folds or drops, hundreds of thousands of times for one image, so the entries live in
// one flat table keyed by the edge's address (open addressing with linear probing) instead of a
// node each.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumidor {

class TMacroActionList;
class TSingleTimer;

class TEdgeMacroIndex
{
public:
    // The macro of the edge, or nullptr when the edge has none.
    TMacroActionList *Find(const TSingleTimer *edge) const;
    void Set(const TSingleTimer *edge, TMacroActionList *macro);
    void Erase(const TSingleTimer *edge);
    void Clear();
    std::size_t Size() const { return m_count; }
    void swap(TEdgeMacroIndex &other) noexcept
    {
        m_entries.swap(other.m_entries);
        std::swap(m_count, other.m_count);
    }

private:
    struct TEntry
    {
        const TSingleTimer *Edge = nullptr;
        TMacroActionList *Macro = nullptr;
    };
    // Where the edge's probing starts.
    std::size_t Home(const TSingleTimer *edge) const;
    // The place of the edge, or of the empty place where it would go.
    std::size_t PlaceOf(const TSingleTimer *edge) const;
    void Grow();

    std::vector<TEntry> m_entries; // a power of two of places, at most half of them used
    std::size_t m_count = 0;
};

} // namespace lumidor
