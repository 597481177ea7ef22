#pragma once
// The roots of the class tree: TObject and TComponent (ownership), and the event types.
#include "platform/backend/Input.h"
#include "platform/sys/Strings.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vor {

class TObject {
  public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A component owns the components created with it as their owner and frees them, the last
// created first, when it is destroyed. A component freed on its own leaves its owner's list.
class TComponent : public TObject {
  public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const String& Name() const { return FName; }
    void SetName(const String& name) { FName = name; }

    int ComponentCount() const { return int(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(std::size_t(index)); }
    TComponent* FindComponent(const String& name) const;

    // Frees every owned component, the last created first.
    void DestroyComponents();

    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

  private:
    TComponent* FOwner = nullptr;
    String FName;
    std::vector<TComponent*> FComponents;
};

enum class TCloseAction : std::uint8_t { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
// Setting Key to 0 in the handler vetoes the key.
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;
// Setting Key to 0 in the handler vetoes the character; the handler may also replace it.
using TKeyPressEvent = std::function<void(TObject* Sender, Char& Key)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

} // namespace vor
