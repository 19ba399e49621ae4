// Labels with every printer step of their printout written out by hand:
// the line of the program that sends each step, and its bytes. A failure at
// any byte is reported with the line of the step that holds it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "hex_bytes.hpp"

namespace galvinor::test {

struct Step {
    int line;
    std::string bytes;
};

struct StepLabel {
    const char* name;
    std::array<std::string, 5> lines;
    std::vector<Step> steps;
};

inline std::string stream_of(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& step : steps) out += step.bytes;
    return out;
}

// The line of the step that sends byte k of the printout.
inline int line_of_byte(const std::vector<Step>& steps, std::size_t k) {
    for (const Step& step : steps) {
        if (k < step.bytes.size()) return step.line;
        k -= step.bytes.size();
    }
    return 0;
}

// "DISQUETTE 1", "Version 2.1", "", "x", "": an expanded title, a centred
// line, empty lines.
inline const StepLabel short_title_label = {
    "short_title",
    {"DISQUETTE 1", "Version 2.1", "", "x", ""},
    {
        {6010, from_hex("1B 40 1B 78 01 1B 45")},
        {6030, from_hex("1B 57 01 44 49 53 51 55 45 54 54 45 20 31 1B 57 00 0D 0A")},
        {6050, from_hex("1B 46 0D 0A")},
        {6060, from_hex("20 20 20 20 20 20 56 65 72 73 69 6F 6E 20 32 2E 31 0D 0A")},
        {6054, from_hex("0D 0A")},
        {6060, from_hex("20 20 20 20 20 20 20 20 20 20 20 20 78 0D 0A")},
        {6054, from_hex("0D 0A")},
        {6072, from_hex("1B 40")},
        {6082, from_hex("0D 0A")},
        {6082, from_hex("0D 0A")},
        {6082, from_hex("0D 0A")},
    },
};

// A title of 21 characters in double height.
inline const StepLabel long_title_label = {
    "long_title",
    {"DISQUETTES DE TRAVAIL", "", "A", "", ""},
    {
        {6010, from_hex("1B 40 1B 78 01 1B 45")},
        {6040,
         from_hex("1B 77 01 20 20 44 49 53 51 55 45 54 54 45 53 20 44 45 20 54 52 41 56 41 49 4C 1B 77 00 0D 0A")},
        {6050, from_hex("1B 46 0D 0A")},
        {6054, from_hex("0D 0A")},
        {6060, from_hex("20 20 20 20 20 20 20 20 20 20 20 20 41 0D 0A")},
        {6054, from_hex("0D 0A")},
        {6054, from_hex("0D 0A")},
        {6072, from_hex("1B 40")},
        {6082, from_hex("0D 0A")},
        {6082, from_hex("0D 0A")},
        {6082, from_hex("0D 0A")},
    },
};

// An expanded title, a centred line, an empty line and a line of one blank.
inline const StepLabel blank_line_label = {
    "expanded_title",
    {"ARCHIVES", "Lot 3", "", " ", "1994"},
    {
        {6010, from_hex("1B 40 1B 78 01 1B 45")},
        {6030, from_hex("1B 57 01 20 20 41 52 43 48 49 56 45 53 1B 57 00 0D 0A")},
        {6050, from_hex("1B 46 0D 0A")},
        {6060, std::string(10, ' ') + "Lot 3\r\n"},
        {6054, "\r\n"},
        {6060, std::string(12, ' ') + " \r\n"},
        {6060, std::string(10, ' ') + "1994\r\n"},
        {6072, from_hex("1B 40")},
        {6082, "\r\n"},
        {6082, "\r\n"},
        {6082, "\r\n"},
    },
};

// A double-height title with an accented letter (code page 850) and three
// empty lines.
inline const StepLabel accented_title_label = {
    "double_height_title",
    {"Sauvegarde compl\x8Ate", "", "", "", "Disque 2/2"},
    {
        {6010, from_hex("1B 40 1B 78 01 1B 45")},
        {6040, from_hex("1B 77 01 20 20") + "Sauvegarde compl\x8Ate" + from_hex("1B 77 00 0D 0A")},
        {6050, from_hex("1B 46 0D 0A")},
        {6054, "\r\n"},
        {6054, "\r\n"},
        {6054, "\r\n"},
        {6060, std::string(7, ' ') + "Disque 2/2\r\n"},
        {6072, from_hex("1B 40")},
        {6082, "\r\n"},
        {6082, "\r\n"},
        {6082, "\r\n"},
    },
};

inline const StepLabel* const step_labels[] = {&short_title_label, &long_title_label, &blank_line_label,
                                               &accented_title_label};

}  // namespace galvinor::test
