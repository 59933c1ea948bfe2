// Component base: ownership, names, free notification and the loading state.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

class TPersistent : public TObject {
public:
    // Copies the state of source into this object; the base raises EConvertError
    // ("Cannot assign a %s to a %s") when neither side knows the other.
    virtual void Assign(TPersistent* source);
    virtual const char* ClassName() const { return "TPersistent"; }
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : unsigned {
    csLoading = 1,
    csReading = 2,
    csWriting = 4,
    csDestroying = 8,
    csDesigning = 16,  // never set: design-time branches are dropped
};

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    TComponent* FindComponent(const std::string& name) const;  // case-insensitive

    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& name) { name_ = name; }
    intptr_t Tag = 0;

    unsigned ComponentState() const { return state_; }
    bool IsLoading() const { return (state_ & csLoading) != 0; }
    bool IsDestroying() const { return (state_ & csDestroying) != 0; }

    // Ask to be told (Notification with opRemove) when other is freed.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    // Loading: BeginLoading marks this component and everything it owns as loading;
    // EndLoading clears the flag and calls Loaded on each of them in creation order.
    void BeginLoading();
    void EndLoading(bool callLoaded = true);

    const char* ClassName() const override { return "TComponent"; }

protected:
    // Called for inserted/removed owned components, and for components whose
    // free notification this one asked for.
    virtual void Notification(TComponent* component, TOperation operation);
    // Runs after the component's properties have been set (see TLoadingScope).
    virtual void Loaded();
    // Marks the start of destruction; derived destructors may call it first.
    void Destroying();

private:
    void RemoveNotificationLink(TComponent* other);
    void CollectOwned(std::vector<TComponent*>& out);

    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    std::string name_;
    unsigned state_ = 0;
};

// RAII form of BeginLoading/EndLoading: build the component tree inside the scope,
// and Loaded runs for each component in creation order when the scope ends.
class TLoadingScope {
public:
    explicit TLoadingScope(TComponent* root) : root_(root) { root_->BeginLoading(); }
    ~TLoadingScope() noexcept(false);
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

private:
    TComponent* root_;
};
