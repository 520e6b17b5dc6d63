// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <vector>

namespace brenvik
{
// The views a model tells about its changes, on the message thread. A
// listener may add or remove listeners, itself included, from its own call:
// removal only blanks the entry while a call runs, so no index moves under
// the loop, and the blanks are swept when the outermost call ends.
template <class Listener>
class Listeners
{
public:
    void add (Listener* l)
    {
        if (l != nullptr && std::find (list.begin(), list.end(), l) == list.end())
            list.push_back (l);
    }

    void remove (Listener* l)
    {
        const auto it = std::find (list.begin(), list.end(), l);
        if (it == list.end())
            return;
        if (depth > 0)
            *it = nullptr;
        else
            list.erase (it);
    }

    void clear() { depth > 0 ? std::fill (list.begin(), list.end(), nullptr) : list.clear(); }

    template <class Call>
    void call (Call&& c)
    {
        ++depth;
        for (size_t i = 0; i < list.size(); ++i)
            if (auto* l = list[i])
                c (*l);
        if (--depth == 0)
            list.erase (std::remove (list.begin(), list.end(), nullptr), list.end());
    }

    size_t size() const { return (size_t) std::count_if (list.begin(), list.end(), [] (auto* l) { return l != nullptr; }); }

private:
    std::vector<Listener*> list;
    int depth = 0;
};
} // namespace brenvik
