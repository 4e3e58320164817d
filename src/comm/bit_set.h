#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>

namespace lumidor {

// A small set of codes kept as the bits of one unsigned integer: code n is bit n. It is a plain
// value (copyable, comparable, usable in constexpr tables) whose raw bits are the form that
// files, protocols and the controller's memory carry (see Bits / FromBits).
//
// E is the element type: an enum (its underlying value is the bit number) or an unsigned integer
// such as TUnitCode. A code that does not fit in the storage is never a member: Contains gives
// false and Insert ignores it, so a code read from outside cannot corrupt other bits.
//
//   TFunctionSet fs{TX10Function::On, TX10Function::Off};
//   if (fs.Contains(TX10Function::Dim)) ...
//   for (TX10Function f : fs) ...          // ascending code order
template <typename E, std::unsigned_integral Storage> class TBitSet
{
public:
    using element_type = E;
    using storage_type = Storage;
    static constexpr unsigned Capacity = sizeof(Storage) * 8;

    constexpr TBitSet() = default;
    constexpr TBitSet(std::initializer_list<E> codes)
    {
        for (E code : codes)
            Insert(code);
    }

    // The set whose raw bits are `bits` (every bit kept, also bits that name no known code).
    static constexpr TBitSet FromBits(Storage bits)
    {
        TBitSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr Storage Bits() const { return m_bits; }

    constexpr bool Contains(E code) const
    {
        const unsigned n = Index(code);
        return n < Capacity && (m_bits >> n) & 1u;
    }
    constexpr TBitSet &Insert(E code)
    {
        const unsigned n = Index(code);
        if (n < Capacity)
            m_bits = static_cast<Storage>(m_bits | (Storage(1) << n));
        return *this;
    }
    constexpr TBitSet &Remove(E code)
    {
        const unsigned n = Index(code);
        if (n < Capacity)
            m_bits = static_cast<Storage>(m_bits & ~(Storage(1) << n));
        return *this;
    }

    constexpr bool Empty() const { return m_bits == 0; }
    // Number of set bits (every bit; see CountUnits for a unit set's count of units 1 to 16).
    constexpr int Size() const { return std::popcount(m_bits); }
    // True when every member of `other` is a member of this set.
    constexpr bool ContainsAll(TBitSet other) const { return (other.m_bits & ~m_bits) == 0; }
    // True when the two sets share a member.
    constexpr bool Intersects(TBitSet other) const { return (other.m_bits & m_bits) != 0; }

    friend constexpr bool operator==(TBitSet, TBitSet) = default;
    friend constexpr TBitSet operator|(TBitSet a, TBitSet b)
    {
        return FromBits(Storage(a.m_bits | b.m_bits));
    }
    friend constexpr TBitSet operator&(TBitSet a, TBitSet b)
    {
        return FromBits(Storage(a.m_bits & b.m_bits));
    }
    // Set difference: the members of a that are not in b.
    friend constexpr TBitSet operator-(TBitSet a, TBitSet b)
    {
        return FromBits(Storage(a.m_bits & ~b.m_bits));
    }
    constexpr TBitSet &operator|=(TBitSet o) { return *this = *this | o; }
    constexpr TBitSet &operator&=(TBitSet o) { return *this = *this & o; }
    constexpr TBitSet &operator-=(TBitSet o) { return *this = *this - o; }

    // Walks the members in ascending code order.
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = E;

        constexpr Iterator() = default;
        constexpr explicit Iterator(Storage rest) : m_rest(rest) {}
        constexpr E operator*() const { return static_cast<E>(std::countr_zero(m_rest)); }
        constexpr Iterator &operator++()
        {
            m_rest = static_cast<Storage>(m_rest & (m_rest - 1));
            return *this;
        }
        constexpr Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend constexpr bool operator==(Iterator, Iterator) = default;

    private:
        Storage m_rest = 0;
    };
    constexpr Iterator begin() const { return Iterator(m_bits); }
    constexpr Iterator end() const { return Iterator(); }

private:
    static constexpr unsigned Index(E code)
    {
        if constexpr (std::is_enum_v<E>)
            return static_cast<unsigned>(static_cast<std::underlying_type_t<E>>(code));
        else
            return static_cast<unsigned>(code);
    }

    Storage m_bits = 0;
};

} // namespace lumidor
