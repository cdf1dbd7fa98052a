// A sequence of item numbers kept as a treap ordered by position: inserting or removing at a
// position, the item at a position and the position of an item each take logarithmic time, so
// a step that moves thousands of shapes one after the other does not move the whole list once
// per shape. Items 0..n-1 are the starting sequence in order; each insertion makes a new item,
// numbered from n upwards in the order of the insertions.
#pragma once

#include <cstdint>
#include <vector>

class PositionTree
{
public:
    explicit PositionTree(int n)
    {
        nodes.resize(size_t(n));
        // The starting order as a Cartesian tree on random priorities, built in one pass.
        std::vector<int> spine;
        for (int i = 0; i < n; ++i) {
            nodes[size_t(i)].priority = nextPriority();
            int last = -1;
            while (!spine.empty() && node(spine.back()).priority < node(i).priority) {
                last = spine.back();
                spine.pop_back();
            }
            node(i).left = last;
            if (last >= 0)
                node(last).parent = i;
            if (!spine.empty()) {
                node(spine.back()).right = i;
                node(i).parent = spine.back();
            }
            spine.push_back(i);
        }
        root = spine.empty() ? -1 : spine.front();
        // Sizes from the leaves up: children before their parents.
        std::vector<int> todo, post;
        if (root >= 0)
            todo.push_back(root);
        while (!todo.empty()) {
            const int t = todo.back();
            todo.pop_back();
            post.push_back(t);
            if (node(t).left >= 0)
                todo.push_back(node(t).left);
            if (node(t).right >= 0)
                todo.push_back(node(t).right);
        }
        for (auto it = post.rbegin(); it != post.rend(); ++it)
            node(*it).size = 1 + sizeOf(node(*it).left) + sizeOf(node(*it).right);
    }

    int size() const { return sizeOf(root); }

    // The item at a position (0 <= pos < size()).
    int at(int pos) const
    {
        int t = root;
        while (t >= 0) {
            const int l = sizeOf(node(t).left);
            if (pos < l) {
                t = node(t).left;
            } else if (pos == l) {
                return t;
            } else {
                pos -= l + 1;
                t = node(t).right;
            }
        }
        return -1;
    }

    // The position of an item in the sequence (it must be in it).
    int positionOf(int item) const
    {
        int pos = sizeOf(node(item).left);
        for (int t = item; node(t).parent >= 0; t = node(t).parent) {
            const int p = node(t).parent;
            if (node(p).right == t)
                pos += sizeOf(node(p).left) + 1;
        }
        return pos;
    }

    // Takes the item at a position out of the sequence.
    void erase(int pos)
    {
        int a, b, middle, c;
        split(root, pos, a, b);
        split(b, 1, middle, c);
        root = merge(a, c);
        if (root >= 0)
            node(root).parent = -1;
    }

    // Puts a new item at a position (0 <= pos <= size()) and gives its number.
    int insert(int pos)
    {
        const int item = int(nodes.size());
        nodes.push_back(Node());
        nodes.back().priority = nextPriority();
        int a, b;
        split(root, pos, a, b);
        root = merge(merge(a, item), b);
        node(root).parent = -1;
        return item;
    }

    // The items in their order.
    std::vector<int> sequence() const
    {
        std::vector<int> out, todo;
        out.reserve(size_t(size()));
        int t = root;
        while (t >= 0 || !todo.empty()) {
            while (t >= 0) {
                todo.push_back(t);
                t = node(t).left;
            }
            t = todo.back();
            todo.pop_back();
            out.push_back(t);
            t = node(t).right;
        }
        return out;
    }

private:
    struct Node
    {
        int left = -1;
        int right = -1;
        int parent = -1;
        int size = 1;
        std::uint32_t priority = 0;
    };

    Node &node(int i) { return nodes[size_t(i)]; }
    const Node &node(int i) const { return nodes[size_t(i)]; }
    int sizeOf(int t) const { return t < 0 ? 0 : node(t).size; }

    // A fixed xorshift sequence: the same steps build the same tree on every run.
    std::uint32_t nextPriority()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    void pull(int t)
    {
        Node &n = node(t);
        n.size = 1 + sizeOf(n.left) + sizeOf(n.right);
        if (n.left >= 0)
            node(n.left).parent = t;
        if (n.right >= 0)
            node(n.right).parent = t;
    }

    // Splits the tree at t into its first k items (l) and the rest (r).
    void split(int t, int k, int &l, int &r)
    {
        if (t < 0) {
            l = r = -1;
            return;
        }
        const int leftSize = sizeOf(node(t).left);
        if (leftSize < k) {
            int rest;
            split(node(t).right, k - leftSize - 1, rest, r);
            node(t).right = rest;
            l = t;
        } else {
            int first;
            split(node(t).left, k, l, first);
            node(t).left = first;
            r = t;
        }
        pull(t);
        if (l >= 0)
            node(l).parent = -1;
        if (r >= 0)
            node(r).parent = -1;
    }

    int merge(int a, int b)
    {
        if (a < 0)
            return b;
        if (b < 0)
            return a;
        if (node(a).priority > node(b).priority) {
            const int right = merge(node(a).right, b);
            node(a).right = right;
            pull(a);
            return a;
        }
        const int left = merge(a, node(b).left);
        node(b).left = left;
        pull(b);
        return b;
    }

    std::vector<Node> nodes;
    int root = -1;
    std::uint32_t state = 2463534242u;
};
