// TList: an ordered list of untyped pointers, with the framework's index checks.
#pragma once
#include <functional>
#include <vector>

class TList {
public:
    virtual ~TList() = default;
    int Count() const { return static_cast<int>(items_.size()); }
    void* Get(int index) const;
    void Put(int index, void* item);
    void* operator[](int index) const { return Get(index); }
    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    int Remove(void* item);  // index it had, or -1
    int IndexOf(void* item) const;
    void Exchange(int a, int b);
    void Move(int from, int to);
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    void Pack();  // drops nil entries
    void Clear() { items_.clear(); }
    // compare(a, b) < 0 when a sorts before b; stable.
    void Sort(const std::function<int(void*, void*)>& compare);
    void* Extract(void* item);
    const std::vector<void*>& Items() const { return items_; }

private:
    void Check(int index) const;
    std::vector<void*> items_;
};

[[noreturn]] void ListIndexError(int index);
