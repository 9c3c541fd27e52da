/*
 * Builds and resets automation values. Every setter except SetString first empties the value, and
 * the platform without a bridge fails every creation.
 */
#include "app/excel/automation.h"

#include <utility>

namespace gridport {

TAutoValue TAutoValue::Integer(int32_t value) {
  TAutoValue result;
  result.SetInteger(value);
  return result;
}

TAutoValue TAutoValue::Boolean(bool value) {
  TAutoValue result;
  result.SetBoolean(value);
  return result;
}

TAutoValue TAutoValue::String(std::u16string_view value) {
  TAutoValue result;
  result.SetString(value);
  return result;
}

TAutoValue TAutoValue::Object(std::shared_ptr<TAutoObject> value) {
  TAutoValue result;
  result.SetObject(std::move(value));
  return result;
}

void TAutoValue::SetEmpty() {
  kind = akEmpty;
  number = 0;
  text.clear();
  object.reset();
}

void TAutoValue::SetInteger(int32_t value) {
  SetEmpty();
  kind = akInteger;
  number = value;
}

void TAutoValue::SetBoolean(bool value) {
  SetEmpty();
  kind = akBoolean;
  number = value ? -1 : 0;
}

void TAutoValue::SetString(std::u16string_view value) {
  // This setter skips SetEmpty and assigns over `text`, so a value reused for many results keeps
  // its string's capacity.
  object.reset();
  kind = akString;
  number = 0;
  text.assign(value);
}

void TAutoValue::SetObject(std::shared_ptr<TAutoObject> value) {
  SetEmpty();
  kind = akObject;
  object = std::move(value);
}

std::shared_ptr<TAutoObject> TNoAutomation::CreateObject(std::string_view prog_id) {
  // Always raises, so BeginRun on such a platform ends in this message and never in a null object.
  throw EAutomationError("No automation bridge on this platform: " + std::string(prog_id) +
                         " cannot be created");
}

}  // namespace gridport
