// Texts and colours every panel and page of the core writes the same way: distances, money, dates,
// the players' colours and the colours of messages. No feature's state in here.
#pragma once

#include <cstdint>
#include <string>

namespace vorlan {

// Translation of a Dutch text (the key) into the language in use; tests pass the identity.
using Translator = const char* (*)(const char*);

// "850 m", "12,5 km" (a decimal comma below 100 km), "250 km".
std::string FormatDistance(double metres);
// "€ 1.234.567", "-€ 50": groups of three with dots.
std::string FormatMoney(int64_t amount);
// `weekday` 0 = Sunday, `month` 1..12.
std::string FormatDate(int weekday, int day, int month, Translator tr);
// The local date today.
std::string FormatDate();
// Weekday (0 = Sunday) of a date of the Gregorian calendar.
int WeekdayOf(int year, int month, int day);
// Packed RGBA as the UI library packs it (red in the low byte).
uint32_t PlayerColour(unsigned index);

}  // namespace vorlan
