// Disjoint sets over N numbered things, for grouping connector lines into wires and wires into
// shorted groups: join two, ask whether two are in one group.
#pragma once

#include <array>
#include <cstddef>

namespace platform::vx420 {

template <std::size_t N>
class DisjointSets {
public:
    DisjointSets()
    {
        for (std::size_t i = 0; i < N; ++i) parent_[i] = i;
    }
    std::size_t root(std::size_t i) const
    {
        while (parent_[i] != i) i = parent_[i];
        return i;
    }
    void join(std::size_t a, std::size_t b) { parent_[root(a)] = root(b); }
    bool same(std::size_t a, std::size_t b) const { return root(a) == root(b); }

private:
    std::array<std::size_t, N> parent_{};
};

} // namespace platform::vx420
