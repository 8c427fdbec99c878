// Numbers as decimal digits, into narrow or wide text.
#pragma once

#include <cstdint>

// Appends value in decimal with at least `width` digits (up to ten), zeros
// in front.
template <typename Text>
void AppendDigits(Text& text, std::uint32_t value, int width = 1) {
  typename Text::value_type digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<typename Text::value_type>('0' + value % 10);
    value /= 10;
  } while (value != 0 || (count < width && count < 10));
  while (count > 0) text += digits[--count];
}
