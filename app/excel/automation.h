// Late-bound automation: objects whose members are reached by name at run time,
// with arguments and results passed as automation values. This is the seam a
// platform bridge implements (COM's IDispatch on Windows); nothing here knows
// which application is behind an object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gridport {

class TAutoObject;

// A failed automation call or creation; the text is the application's or the
// platform's message, as the bridge received it.
class EAutomationError : public std::runtime_error {
 public:
  explicit EAutomationError(const std::string& message) : std::runtime_error(message) {}
};

enum TAutoKind { akEmpty, akInteger, akString, akBoolean, akObject };

// An automation value: empty, a 32-bit signed integer, a UTF-16 string, an
// automation boolean (false 0, true -1) or an object. A value that receives
// results keeps its string's storage, so a caller that reuses one value for
// many calls does not allocate per call.
struct TAutoValue {
  TAutoKind kind = akEmpty;
  int32_t number = 0;                   // akInteger; akBoolean: 0 or -1
  std::u16string text;                  // akString
  std::shared_ptr<TAutoObject> object;  // akObject; the reference is released with the value

  static TAutoValue Integer(int32_t value);
  static TAutoValue Boolean(bool value);
  static TAutoValue String(std::u16string_view value);
  static TAutoValue Object(std::shared_ptr<TAutoObject> value);

  // Setters for a reused value: each drops any object the value held.
  void SetEmpty();
  void SetInteger(int32_t value);
  void SetBoolean(bool value);
  void SetString(std::u16string_view value);
  void SetObject(std::shared_ptr<TAutoObject> value);
};

// An automation object. Each operation names a member and passes its
// arguments in order; a failure raises EAutomationError. `args` and `name`
// are valid during the call only.
class TAutoObject {
 public:
  virtual ~TAutoObject() = default;
  // Reads property `name`, indexed by `args` when it takes any (WorkSheets(2)).
  virtual void Get(std::string_view name, std::span<const TAutoValue> args, TAutoValue& result) = 0;
  // Assigns the last of `args` to property `name`; the values before it are
  // the property's indexes.
  virtual void Set(std::string_view name, std::span<const TAutoValue> args) = 0;
  // Calls method `name`.
  virtual void Call(std::string_view name, std::span<const TAutoValue> args, TAutoValue& result) = 0;
};

// Creates application objects from their programmatic identifiers
// ("Excel.Application"). The object lives while a reference to it is held;
// dropping the last one releases it.
class TAutomation {
 public:
  virtual ~TAutomation() = default;
  // Raises EAutomationError with the platform's message when the object
  // cannot be created.
  virtual std::shared_ptr<TAutoObject> CreateObject(std::string_view prog_id) = 0;
};

// A platform without an automation bridge: nothing can be created.
class TNoAutomation : public TAutomation {
 public:
  std::shared_ptr<TAutoObject> CreateObject(std::string_view prog_id) override;
};

}  // namespace gridport
