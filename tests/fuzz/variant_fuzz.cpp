// Variant conversions from any stored value: texts, wide texts, numbers of
// every kind (any bits, so NaN, infinities and extremes too), booleans,
// lists, maps and the markers. Each conversion gives the value or
// FB::bad_variant_cast (or, for a wide text with an invalid code point, the
// UTF-8 library's own error, which the conversion passes on);
// UndefinedBehaviorSanitizer catches a wrapped or out-of-range conversion on
// the way, and a whole number that converts to another whole type keeps its
// value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include <utf8.h>

#include "ScriptingCore/variant.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

template <class T>
T from_bits(fuzz::Input& input) {
  const uint64_t bits = input.u64();
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

template <class T>
FB::variant number_variant(fuzz::Input& input) {
  if constexpr (std::is_same_v<T, bool>) {
    return FB::variant(static_cast<bool>(input.byte() & 1));
  } else {
    return FB::variant(from_bits<T>(input));
  }
}

std::string short_text(fuzz::Input& input) {
  std::size_t taken = 0;
  const uint8_t* first = input.take(input.byte() % 32, &taken);
  return std::string(reinterpret_cast<const char*>(first), taken);
}

FB::variant make_variant(fuzz::Input& input, int depth) {
  switch (input.byte() % 20) {
    case 0: return FB::variant(input.rest_text());
    case 1: return FB::variant(short_text(input));
    case 2: {
      std::wstring wide;
      for (std::size_t n = input.byte() % 16; n > 0 && !input.empty(); --n) {
        // Read in turn: a finding must replay alike in every build.
        const uint32_t low = input.u16();
        const uint32_t code = low | static_cast<uint32_t>(input.byte() & 0x1F) << 16;
        wide += static_cast<wchar_t>(code);
      }
      return FB::variant(wide);
    }
    case 3: return number_variant<bool>(input);
    case 4: return number_variant<char>(input);
    case 5: return number_variant<signed char>(input);
    case 6: return number_variant<unsigned char>(input);
    case 7: return number_variant<short>(input);
    case 8: return number_variant<unsigned short>(input);
    case 9: return number_variant<int>(input);
    case 10: return number_variant<unsigned int>(input);
    case 11: return number_variant<long>(input);
    case 12: return number_variant<unsigned long>(input);
    case 13: return number_variant<long long>(input);
    case 14: return number_variant<unsigned long long>(input);
    case 15: return number_variant<float>(input);
    case 16: return number_variant<double>(input);
    case 17: {
      FB::VariantList list;
      for (std::size_t n = input.byte() % 8; n > 0 && depth < 4 && !input.empty(); --n) {
        list.push_back(make_variant(input, depth + 1));
      }
      return FB::variant(list);
    }
    case 18: {
      FB::VariantMap map;
      for (std::size_t n = input.byte() % 8; n > 0 && depth < 4 && !input.empty(); --n) {
        std::string key = short_text(input);
        map[key] = make_variant(input, depth + 1);
      }
      return FB::variant(map);
    }
    default:
      return (input.byte() & 1) ? FB::variant(FB::variant_detail::null())
                                : FB::variant(FB::variant_detail::empty());
  }
}

// The stored whole number, when the variant holds one.
std::optional<long double> stored_integer(const FB::variant& value) {
  std::optional<long double> found;
  auto check = [&](auto kind) {
    using Kind = decltype(kind);
    if (const Kind* n = value.get_if<Kind>()) found = static_cast<long double>(*n);
  };
  check(char()), check(static_cast<signed char>(0)), check(static_cast<unsigned char>(0));
  check(short()), check(static_cast<unsigned short>(0)), check(int()), check(0u);
  check(long()), check(0ul), check(0ll), check(0ull);
  return found;
}

template <class T>
void convert(const FB::variant& value) {
  try {
    const T result = value.convert_cast<T>();
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (const auto stored = stored_integer(value)) {
        FUZZ_CHECK(static_cast<long double>(result) == *stored);
      }
    }
    FUZZ_CHECK(value.can_be_type<T>());
  } catch (const FB::bad_variant_cast&) {
    FUZZ_CHECK(!value.can_be_type<T>());
  } catch (const utf8::exception&) {
    FUZZ_CHECK(value.is_of_type<std::wstring>());
    FUZZ_CHECK(!value.can_be_type<T>());
  }
}

void convert_all(const FB::variant& value) {
  convert<bool>(value);
  convert<std::optional<bool>>(value);
  convert<char>(value);
  convert<signed char>(value);
  convert<unsigned char>(value);
  convert<short>(value);
  convert<unsigned short>(value);
  convert<int>(value);
  convert<unsigned int>(value);
  convert<long>(value);
  convert<unsigned long>(value);
  convert<long long>(value);
  convert<unsigned long long>(value);
  convert<float>(value);
  convert<double>(value);
  convert<std::string>(value);
  convert<FB::VariantList>(value);
  convert<FB::VariantMap>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const FB::variant value = make_variant(input, 0);
  convert_all(value);
  // What a list or map holds converts the same way.
  if (const auto* list = value.get_if<FB::VariantList>()) {
    for (const FB::variant& item : *list) convert_all(item);
  }
  if (const auto* map = value.get_if<FB::VariantMap>()) {
    for (const auto& entry : *map) convert_all(entry.second);
  }
  return 0;
}
