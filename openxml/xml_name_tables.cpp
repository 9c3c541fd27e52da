// The name tables behind the ids of xml_ids.h, expanded from its lists.
#include "openxml/xml_names.h"

namespace gridport {

#define GRIDPORT_XML_NAME(id, name) name,
constexpr std::string_view XMLTagNames[XMLTagCount] = {GRIDPORT_XML_TAGS(GRIDPORT_XML_NAME)};
constexpr std::string_view XMLAttrNames[XMLAttrCount] = {GRIDPORT_XML_ATTRS(GRIDPORT_XML_NAME)};
#undef GRIDPORT_XML_NAME

namespace {

constexpr char Raised(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `spelling` is `name` with its first letter, and the first letter after each
// namespace colon, raised: "cols" -> Cols, "r:id" -> RId, "xml:space" -> XmlSpace.
constexpr bool SpeltAfter(std::string_view spelling, std::string_view name) {
  std::size_t at = 0;
  bool raise = true;
  for (char c : name) {
    if (c == ':') {
      raise = true;
      continue;
    }
    if (at == spelling.size() || spelling[at] != (raise ? Raised(c) : c)) return false;
    ++at;
    raise = false;
  }
  return at == spelling.size();
}

// An id is its kind's prefix (xt, xa) and its name spelt as above. The relationship part's
// capitalised "Id" and "Type" differ from "id" and "type" only in case, so their ids carry Rel
// as well: xaRelId, xaRelType.
constexpr bool IdNames(std::string_view prefix, std::string_view id, std::string_view name) {
  if (!id.starts_with(prefix)) return false;
  id.remove_prefix(prefix.size());
  if (SpeltAfter(id, name)) return true;
  return !name.empty() && name[0] >= 'A' && name[0] <= 'Z' && id.starts_with("Rel") &&
         SpeltAfter(id.substr(3), name);
}

#define GRIDPORT_XML_TAG_CHECK(id, name) \
  static_assert(IdNames("xt", #id, name), #id " is not the id of \"" name "\"");
#define GRIDPORT_XML_ATTR_CHECK(id, name) \
  static_assert(IdNames("xa", #id, name), #id " is not the id of \"" name "\"");
GRIDPORT_XML_TAGS(GRIDPORT_XML_TAG_CHECK)
GRIDPORT_XML_ATTRS(GRIDPORT_XML_ATTR_CHECK)
#undef GRIDPORT_XML_ATTR_CHECK
#undef GRIDPORT_XML_TAG_CHECK

}  // namespace

// Built when the program is compiled, so that the cell path reads it without the check a
// function-local table would need on every use.
constinit const TXMLOneLetterIds kXMLOneLetterIds = [] {
  TXMLOneLetterIds ids{};
  ids.Tag.fill(static_cast<std::int16_t>(xtUnknown));
  ids.Attr.fill(-1);
  for (int i = 0; i < XMLTagCount; ++i)
    if (XMLTagNames[i].size() == 1)
      ids.Tag[static_cast<unsigned char>(XMLTagNames[i][0])] = static_cast<std::int16_t>(i);
  for (int i = 0; i < XMLAttrCount; ++i)
    if (XMLAttrNames[i].size() == 1)
      ids.Attr[static_cast<unsigned char>(XMLAttrNames[i][0])] = static_cast<std::int16_t>(i);
  return ids;
}();

}  // namespace gridport
