// What goes on a disk's label: the names of images read for their set and
// number, the order of names, the lines fitted to code page 850 and 24
// characters, --lines, the playlists and the records written.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "disks/disk_label.hpp"
#include "disks/encodings.hpp"
#include "disks/names.hpp"
#include "disks/naming.hpp"
#include "disks/playlist.hpp"

namespace galvinor::disks {
namespace {

// A disk number comes from digits or a letter (A is 1, B is 2), and "Disk", "Disc" and "Disque"
// all introduce one. "1 of 3" needs no such word before it. The fields stay empty when the name
// gives no number.
TEST(DiskNames, TheSetAndTheNumberOfTheDisk) {
    struct Case {
        std::string name;
        // The title without its bracketed tags, its disk part and the separators before it.
        std::string set;
        std::optional<int> disk;
        std::optional<int> of;
    };
    // The less obvious rows: "Disk Utilities" has the word but no number, so it is all title, and
    // "1942" is a title and not a disk number. "disc_3" would leave no title at all, so the name
    // itself serves as the set, its underscore turned into a blank.
    const std::vector<Case> cases = {
        {"Monkey Island (1990)(Lucasfilm)(Disk 1 of 4)[cr]", "Monkey Island", 1, 4},
        {"Ishar (Disk A)", "Ishar", 1, std::nullopt},
        {"Ishar (Disk B)", "Ishar", 2, std::nullopt},
        {"Valhalla & the Fortress of Eve_Disk2", "Valhalla & the Fortress of Eve", 2, std::nullopt},
        {"game-1of3", "game", 1, 3},
        {"Game 2 of 3", "Game", 2, 3},
        {"Utilitaires (Disque 2 sur 5)", "Utilitaires", 2, 5},
        {"Turrican [Disk1]", "Turrican", 1, std::nullopt},
        {"disc_3", "disc 3", 3, std::nullopt},
        {"Disk Utilities", "Disk Utilities", std::nullopt, std::nullopt},
        {"Lemmings", "Lemmings", std::nullopt, std::nullopt},
        {"Elite (1984)", "Elite", std::nullopt, std::nullopt},
        {"Dune II - Disk 3 of 2", "Dune II", 3, std::nullopt},  // a count below the number is no count
        {"1942", "1942", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NameParts parts = parse_name(c.name);
        EXPECT_EQ(parts.set, c.set);
        EXPECT_EQ(parts.disk, c.disk);
        EXPECT_EQ(parts.of, c.of);
    }
}

// Only the last extension goes. A name that starts with its dot keeps it, and so does one where
// the dot belongs to a version number in a phrase.
TEST(DiskNames, ExtensionsAndTheOrderPeopleSortNamesIn) {
    EXPECT_EQ(without_extension("Disk 1.adf"), "Disk 1");
    EXPECT_EQ(without_extension("archive.tar.gz"), "archive.tar");
    EXPECT_EQ(without_extension("Version 1.0 final"), "Version 1.0 final");
    EXPECT_EQ(without_extension(".hidden"), ".hidden");
    // Written in the expected order. Case is ignored and runs of digits compare by value: 2 comes
    // before 10, and "010b" follows "10" because the numbers are equal and the text after them
    // decides. Digits come before letters.
    const std::vector<std::string> sorted = {"disk 1.adf",    "Disk 2.adf", "disk 10.adf",
                                             "Disk 010b.adf", "disk a.adf", "Zork"};
    // Adding 1 to i, rather than taking 1 from the unsigned size, keeps the bound right for an
    // empty list too.
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
        SCOPED_TRACE(sorted[i]);
        EXPECT_TRUE(natural_less(sorted[i], sorted[i + 1]));
        // The reverse must be false as well: a comparison true both ways is no strict order, and
        // std::sort needs one.
        EXPECT_FALSE(natural_less(sorted[i + 1], sorted[i]));
    }
}

TEST(DiskNames, ASetOfOneFolderIsCountedTogether) {
    std::vector<ImageRef> refs;
    // The last path only makes room for a sixth entry, which is filled in by hand below.
    for (const char* path : {"box/Ishar (Disk A).adf", "box/Ishar (Disk B).adf", "box/Ishar (Disk C).adf",
                             "other/Ishar (Disk D).adf", "box/Alone Disk 1.img", "box/set.m3u"}) {
        ImageRef ref;
        ref.path = path;
        refs.push_back(ref);
    }
    // An image listed by a playlist: the path "a.adf" tells nothing, so the name comes from the
    // label, the set from the playlist's file name without "(1994)", and the number and count from
    // the position and count given here.
    refs[5].path = "box/a.adf";
    refs[5].playlist = "box/Valhalla (1994).m3u";
    refs[5].label = "Game Disk";
    refs[5].position = 1;
    refs[5].count = 6;
    // The results are in the order of the refs, so names[i] is about refs[i].
    const std::vector<DiskNaming> names = name_images(refs);
    // Disks A, B and C share a folder and a set name; disk D has the same set name but lies in
    // "other", and does not raise the count to 4.
    EXPECT_EQ(names[0].of, 3);
    EXPECT_EQ(names[2].disk, 3);
    EXPECT_EQ(names[3].of, std::nullopt) << "another folder, another set";
    EXPECT_EQ(names[4].disk, 1);
    EXPECT_EQ(names[4].of, std::nullopt) << "a set of one has no count";
    EXPECT_EQ(names[5].name, "Game Disk");
    EXPECT_EQ(names[5].set, "Valhalla");
    EXPECT_EQ(names[5].disk, 1);
    EXPECT_EQ(names[5].of, 6);
}

// fit_line replaces what code page 850 lacks, trims the blanks at both ends and cuts to 24
// characters. Characters are counted, not bytes.
TEST(DiskLabelLines, EachFitsTheFormsLine) {
    struct Case {
        std::string text;
        std::string fitted;
        // True only when text was cut for length; trimming blanks does not set it.
        bool shortened;
        // One note for each character replaced, in the order of the text, repeats included.
        // Control characters and invalid bytes are named by code point alone.
        std::vector<std::string> replaced;
    };
    // A cut falls between words when it can: "The Secret of Monkey Island" has 27 characters and
    // keeps 20, and a comma left at the end goes too. A single long word is cut at 24 exactly.
    // Each byte of an invalid UTF-8 sequence counts alone, so the two and three bad bytes of one
    // row give five notes. The literal with control characters is split because "\x01b" would read
    // the b as a hexadecimal digit.
    const std::vector<Case> cases = {
        {"Données été", "Données été", false, {}},
        {"Œuvres complètes", "OEuvres complètes", false, {"« Œ » (U+0152) écrit « OE »"}},
        {"Łódź — 1991",
         "Lódz - 1991",
         false,
         {"« Ł » (U+0141) écrit « L »", "« ź » (U+017A) écrit « z »", "« — » (U+2014) écrit « - »"}},
        {"Ωmega™", "OmegaTM", false, {"« Ω » (U+03A9) écrit « O »", "« ™ » (U+2122) écrit « TM »"}},
        {"日本", "??", false, {"« 日 » (U+65E5) écrit « ? »", "« 本 » (U+672C) écrit « ? »"}},
        {"a\x01"
         "b\x1B"
         "c",
         "a?b?c",
         false,
         {"U+0001 écrit « ? »", "U+001B écrit « ? »"}},
        {"bad \xFF byte", "bad ? byte", false, {"U+FFFD écrit « ? »"}},
        {"over\xC0\xAFlong, \xED\xA0\x80", "over??long, ???", false, std::vector<std::string>(5, "U+FFFD écrit « ? »")},
        {"  blanks  ", "blanks", false, {}},
        {"The Secret of Monkey Island", "The Secret of Monkey", true, {}},
        {"Supercalifragilisticexpialidocious", "Supercalifragilisticexpi", true, {}},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX", false, {}},
        {"Disque 1, Disque 2, Disque 3", "Disque 1, Disque 2", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FittedLine fitted = fit_line(c.text);
        EXPECT_EQ(fitted.text, c.fitted);
        EXPECT_EQ(fitted.shortened, c.shortened);
        EXPECT_EQ(fitted.replaced, c.replaced);
    }
}

// The facts shared by the tests below, which change their own copy. Sizes are in bytes here.
DiskFacts amiga_facts() {
    DiskFacts facts;
    facts.format = "AmigaDOS DD";
    facts.volume = "Workbench";
    facts.date = "10/09/1991";
    facts.files = 12;
    facts.used = 345 * 1024;
    facts.free = 400 * 1024;
    // The order matters: the default last line takes names from the front, and {file4} takes the
    // fourth.
    facts.first_files = {"Startup-Sequence", "Libs", "Devs", "C"};
    return facts;
}

TEST(DiskLabelLines, TheDefaultLines) {
    DiskNaming naming{"Ishar", "Ishar", 2, 3};
    DiskFacts facts = amiga_facts();
    DiskLabel label = make_label(facts, naming);
    // The last line holds whole names only: "Startup-Sequence, Libs" is 22 characters, and ",
    // Devs" would make 28.
    EXPECT_EQ(label.lines, (std::array<std::string, 5>{"Workbench", "Ishar Disque 2/3", "AmigaDOS DD",
                                                       "12 fichiers, 345 Ko", "Startup-Sequence, Libs"}));
    // Names left out of the last line are not reported as a shortening.
    EXPECT_TRUE(label.notes.empty());

    // No volume name: the set is the title, and line 2 is its number only.
    facts.volume = "";
    label = make_label(facts, naming);
    EXPECT_EQ(label.lines[0], "Ishar");
    EXPECT_EQ(label.lines[1], "Disque 2/3");

    // A long set gives way to the number.
    facts.volume = "DISK2";
    // "Disque 2/3" takes 10 characters and a blank one more, which leaves 13 for the set: just
    // "The Secret of". The note quotes the set whole.
    naming.set = "The Secret of Monkey Island";
    label = make_label(facts, naming);
    EXPECT_EQ(label.lines[1], "The Secret of Disque 2/3");
    EXPECT_EQ(label.notes,
              (std::vector<std::string>{"ligne 2 raccourcie à 24 caractères : « The Secret of Monkey Island »"}));

    // A Commodore disk counts in blocks; one file is a file.
    facts = amiga_facts();
    // With this flag, used is a number of blocks, not bytes: 1 gives "1 bloc".
    facts.in_blocks = true;
    facts.files = 1;
    facts.used = 1;
    EXPECT_EQ(make_label(facts, naming).lines[3], "1 fichier, 1 bloc");
    // Without files the size is dropped as well, though used is still 1.
    facts.files = 0;
    EXPECT_EQ(make_label(facts, naming).lines[3], "aucun fichier");

    const DiskLabel unknown = unknown_label(DiskNaming{"notes", "notes", std::nullopt, std::nullopt}, 1000);
    EXPECT_EQ(unknown.lines, (std::array<std::string, 5>{"notes", "", "Format inconnu 1000 o", "", ""}));
}

TEST(DiskLabelLines, LinesChosenByAFormat) {
    const auto parsed = LineFormat::parse("Disque {disk}/{of}|{format} {{x}}|{files} - {free} libres|{date} {file4}");
    // parse gives either the format or an error text. The test must stop here on an error, since
    // std::get would throw.
    ASSERT_TRUE(std::holds_alternative<LineFormat>(parsed));
    const DiskLabel label =
        make_label(amiga_facts(), DiskNaming{"Ishar", "Ishar", 2, 3}, &std::get<LineFormat>(parsed));
    EXPECT_EQ(label.lines, (std::array<std::string, 5>{"Workbench", "Disque 2/3", "AmigaDOS DD {x}",
                                                       "12 - 400 Ko libres", "10/09/1991 C"}));
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"{nope}", "champ inconnu dans --lines : {nope}"},
        {"{files", "accolade non fermée dans --lines"},
        {"a}b", "accolade fermante seule dans --lines (}} pour l'écrire)"},
        {"a|b|c|d|e", "--lines donne plus de 4 lignes (les lignes 2 à 5)"},
    };
    for (const auto& [format, error] : refused) {
        SCOPED_TRACE(format);
        const auto result = LineFormat::parse(format);
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        // Only the start is compared, so a message may go on after it.
        EXPECT_TRUE(std::get<std::string>(result).starts_with(error)) << std::get<std::string>(result);
    }
}

// Fields are separated by semicolons, yet a comma or a tab also brings quotes. A quote inside a
// field is doubled, and the record ends with a line feed.
TEST(DiskLabelLines, TheRecordIsQuotedWhereItMustBe) {
    DiskLabel label;
    label.lines = {"A;B", "1,44 Mo", "dit \"oui\"", "tab\there", "plain"};
    EXPECT_EQ(csv_record(label), "\"A;B\";\"1,44 Mo\";\"dit \"\"oui\"\"\";\"tab\there\";plain\n");
}

TEST(DiskPlaylists, EntriesAndTheirLabels) {
    // A label comes after a bar on the path's own line, or from a #LABEL or #EXTINF line ahead of
    // it, and serves one entry only. The byte order mark, CR LF ends, blank lines and other #
    // lines leave no trace. A bar with nothing after it gives an empty label.
    const std::vector<PlaylistEntry> entries = read_playlist("\xEF\xBB\xBF#EXTM3U\r\n"
                                                             "Disk1.adf|Game Disk\r\n"
                                                             "#LABEL:Data Disk\n"
                                                             "  Disk2.adf  \n"
                                                             "\n"
                                                             "#SAVEDISK:\n"
                                                             "#EXTINF:-1,Level Disk\n"
                                                             "sub/Disk3.adf\n"
                                                             "Disk4.adf|\n");
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path, "Disk1.adf");
    EXPECT_EQ(entries[0].label, "Game Disk");
    EXPECT_EQ(entries[1].path, "Disk2.adf");
    EXPECT_EQ(entries[1].label, "Data Disk");
    EXPECT_EQ(entries[2].path, "sub/Disk3.adf");
    EXPECT_EQ(entries[2].label, "Level Disk");
    EXPECT_EQ(entries[3].label, "");
    EXPECT_TRUE(is_playlist_name("Set.M3U"));
    EXPECT_TRUE(is_playlist_name("set.m3u8"));
    EXPECT_FALSE(is_playlist_name("set.adf"));
}

TEST(DiskNames, ImagesAndPlaylistsAreToldByTheirExtension) {
    // The extension is what follows the last dot of the file's own name, in either case: a dot in
    // a folder's name does not count, nor does a bare "img".
    const std::vector<std::pair<std::string, bool>> images = {
        {"Ishar.ADF", true},  {"game.d64", true}, {"mac.dc42", true}, {"mac.image", true},  {"a.b.img", true},
        {"notes.txt", false}, {"img", false},     {"set.m3u", false}, {"box.adf/x", false}, {"disk.", false},
    };
    for (const auto& [name, image] : images) EXPECT_EQ(is_image_name(name), image) << name;
    EXPECT_FALSE(is_playlist_name("m3u"));
    EXPECT_FALSE(is_playlist_name("set.m3u.bak"));
}

// The root folder is not the current one: its images are another set.
TEST(DiskNames, ASetIsOneFolderEvenAtTheRoot) {
    std::vector<ImageRef> refs(3);
    refs[0].path = "/Lemmings Disk 1.adf";
    refs[1].path = "Lemmings Disk 2.adf";
    refs[2].path = "Lemmings Disk 3.adf";
    const std::vector<DiskNaming> names = name_images(refs);
    EXPECT_EQ(names[0].of, std::nullopt);
    // Two images but a count of 3: the highest number found decides, not how many files there are.
    EXPECT_EQ(names[1].of, 3);
    EXPECT_EQ(names[2].of, 3);
}

TEST(DiskUnits, CapacitiesSizesAndDates) {
    // The floppy sizes take a megabyte as 1000 Ko: 1474560 bytes are 1440 Ko, so 1,44 Mo. The last
    // row is 32 x 1024 x 1024 bytes and reads as a plain 32 Mo.
    const std::vector<std::pair<std::uint64_t, std::string>> capacities = {
        {1474560, "1,44 Mo"}, {1228800, "1,2 Mo"}, {2949120, "2,88 Mo"}, {737280, "720 Ko"}, {368640, "360 Ko"},
        {143360, "140 Ko"},   {409600, "400 Ko"},  {819200, "800 Ko"},   {33554432, "32 Mo"}};
    for (const auto& [bytes, text] : capacities) EXPECT_EQ(capacity_text(bytes), text);
    EXPECT_EQ(size_text(5), "5 o");
    EXPECT_EQ(size_text(30010), "29 Ko");
    // 1425408 bytes are 1392 Ko; the tenth is rounded, where cutting would give 1,3.
    EXPECT_EQ(size_text(1425408), "1,4 Mo");
    // Days counted as Python's datetime counts them.
    EXPECT_EQ(date_from_days(5000, 1978), "10/09/1991");
    // Day 0 is 1 January of the year given; a negative count has no date and gives an empty text.
    EXPECT_EQ(date_from_days(0, 1978), "01/01/1978");
    EXPECT_EQ(date_from_days(31860, 1904), "25/03/1991");
    EXPECT_EQ(date_from_days(-1, 1978), "");
}

// Mac OS Roman as glibc's iconv has it, an implementation of its own.
TEST(DiskEncodings, MacRomanIsIconvs) {
    // iconv_open takes the target first. Naming the byte order keeps a byte order mark out of the
    // output, so one character fills one char32_t on a little-endian machine.
    iconv_t to_utf8 = iconv_open("UTF-32LE", "MACINTOSH");
    ASSERT_NE(to_utf8, reinterpret_cast<iconv_t>(-1));
    // An int, because a byte-sized counter would wrap before reaching 0x100.
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        char in = static_cast<char>(b);
        char32_t out = 0;
        // iconv moves both pointers and lowers both counts, so they are set afresh for each byte.
        char* in_p = &in;
        char* out_p = reinterpret_cast<char*>(&out);
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        if (iconv(to_utf8, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) continue;
        SCOPED_TRACE(b);
        // Where glibc follows an older table than Apple's: 0xDB the euro of
        // Mac OS 8.5 (the disks were written before, with the currency
        // sign), 0xC6 the Greek delta (Apple's is the increment sign), 0xF0
        // the Apple logo at another private code point.
        if (b == 0xDB || b == 0xC6 || b == 0xF0) continue;
        EXPECT_EQ(mac_roman_character(static_cast<std::uint8_t>(b)), out);
    }
    iconv_close(to_utf8);
}

TEST(DiskEncodings, PetsciiAsTheDriveListsIt) {
    // Thirteen bytes give thirteen characters. The letter A has three codes here, 0x41, 0x61 and
    // 0xC1; 0xA0 is a blank, and 0xDE, which gets no character of its own, becomes a question
    // mark.
    const std::vector<std::uint8_t> name = {'G', 'A', 'M', 'E', ' ', 0xC1, 0xC2, 0x61, 0x5C, 0xC0, 0xDD, 0xA0, 0xDE};
    EXPECT_EQ(from_petscii(name), "GAME ABA£─│ ?");
}

}  // namespace
}  // namespace galvinor::disks
