// TStrings (abstract string list with attached objects) and TStringList.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "rtl/Component.h"

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
public:
    // What a concrete list provides.
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
    virtual void Put(int index, const std::string& s);
    virtual TObject* GetObject(int index) const { return nullptr; }
    virtual void PutObject(int index, TObject* obj) {}
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    // Built on the above.
    std::string operator[](int index) const { return Get(index); }
    virtual int Add(const std::string& s);
    int AddObject(const std::string& s, TObject* obj);
    void InsertObject(int index, const std::string& s, TObject* obj);
    void AddStrings(const TStrings& other);
    virtual int IndexOf(const std::string& s) const;  // case-insensitive (ANSI)
    int IndexOfName(const std::string& name) const;
    int IndexOfObject(TObject* obj) const;
    std::string Names(int index) const;  // text before the first '='
    std::string ValueFromIndex(int index) const;
    std::string Values(const std::string& name) const;                 // "" when absent
    void SetValue(const std::string& name, const std::string& value);  // "" deletes
    virtual void Exchange(int a, int b);
    virtual void Move(int from, int to);
    bool Equals(const TStrings& other) const;

    // Lines joined by CR LF (each line ends in one); setting splits at CR LF, LF or CR.
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    void Assign(TPersistent* source) override;
    const char* ClassName() const override { return "TStrings"; }

protected:
    virtual void SetUpdateState(bool updating) {}

private:
    int updateCount_ = 0;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    ~TStringList() override;  // frees attached objects only when OwnsObjects

    int Count() const override { return static_cast<int>(items_.size()); }
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* obj) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const std::string& s) override;
    int IndexOf(const std::string& s) const override;
    void Exchange(int a, int b) override;

    // Sorted lists keep their order on Add and reject Insert (EStringListError
    // "Operation not allowed on sorted string list").
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates = dupIgnore;
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool value);
    bool OwnsObjects = false;

    // Binary search in a sorted list: true and the index of a match, or false and
    // the index where s would go.
    bool Find(const std::string& s, int& index) const;
    virtual void Sort();
    void CustomSort(const std::function<int(TStringList&, int, int)>& compare);
    // The order the list uses: AnsiCompareText, or AnsiCompareStr when case-sensitive.
    virtual int CompareStrings(const std::string& a, const std::string& b) const;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;
    const char* ClassName() const override { return "TStringList"; }

protected:
    void SetUpdateState(bool updating) override;
    void Changed();
    void Changing();

private:
    struct Item {
        std::string s;
        TObject* obj = nullptr;
    };
    void Check(int index) const;
    void InsertItem(int index, const std::string& s, TObject* obj);
    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
};

[[noreturn]] void StringListIndexError(int index);
