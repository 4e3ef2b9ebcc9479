/*
 * Tests the INI parser, the line classifier, file loading, byte-order-mark reporting and the
 * single-key writer. Each table case is checked by flattening the parsed IniDocument into one
 * string, so one expected string covers section order, key order, lower-casing and trimming
 * together. The writer tests also parse each result back, which shows that what withIniValue
 * writes is what the reader finds. IniFileTest gives each file test its own folder under /tmp and
 * removes it afterwards.
 */
#include "editor/prefs/IniDocument.h"
#include "editor/prefs/IniReader.h"
#include "editor/prefs/IniWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Larkvane;

namespace {

// The document as one line of text: "[section]key=value|key=value|[next]...".
std::string flatten(const IniDocument& document)
{
    // Sections come out in the order sections() yields them, and every entry ends in "|". A
    // section with no pairs shows as just "[name]" and an empty document as "". For example,
    // section s holding a=1 gives "[s]a=1|".
    std::string out;
    for (const auto& section : document.sections()) {
        out += "[" + section.first + "]";
        for (const auto& entry : section.second.entries()) out += entry.first + "=" + entry.second + "|";
    }
    return out;
}

// Each call parses into a fresh document, so no case sees what an earlier case parsed. The return
// value of parseIniText is not checked here.
std::string parsed(const std::string& bytes)
{
    IniDocument document;
    parseIniText(bytes, document);
    return flatten(document);
}

// A literal with its zero bytes.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// what is the failure message, file holds the raw bytes, and document is the expected flatten()
// text.
struct LineCase {
    const char* what;
    std::string file;
    std::string document;
};

// The expected outputs fix the reader's rules. Section and key names are lower-cased and trimmed.
// A repeated section or key merges into its first place and takes the last value. Text before the
// first header is dropped.
TEST(IniReader, LineGrammarTable)
{
    // Two bytes of "a=" plus 5000 bytes must exceed kMaxIniLineBytes for the "above the bound"
    // case to drop the line.
    const std::string longValue(5000, 'x');
    // "k=" plus kMaxIniLineBytes - 2 bytes is exactly the bound, which must still be read. Its
    // expected value is the run of y's, which is why substr(2) is used.
    const std::string lineAtBound = "k=" + std::string(kMaxIniLineBytes - 2, 'y');
    // In "[a]b]c" the name runs to the last ']', giving "a]b". The later "[S]" merges into "[s]".
    // A line with only carriage returns is one line with no '=' after the header.
    const LineCase cases[] = {
        {"blanks around = and the line are trimmed", "[PluginUI]\n  userpresetpath = D:\\Presets  \n",
         "[pluginui]userpresetpath=D:\\Presets|"},
        {"names in other cases and blanks", "[ pluginui ]\nUserPresetPath=D:\\Presets",
         "[pluginui]userpresetpath=D:\\Presets|"},
        {"comment after a header", "[PluginUI] ; note\nk=v", "[pluginui]k=v|"},
        {"text after the last ] is ignored", "[a]b]c\nk=v", "[a]b]k=v|"},
        {"header without ] is invalid, pairs stay in the section before", "[A]\nx=1\n[PluginUI\ny=2\n",
         "[a]x=1|y=2|"},
        {"header without ] before any section", "[PluginUI\ny=2\n", ""},
        {"[a=b is a key", "[s]\n[a=b\n", "[s][a=b|"},
        {"the first = separates", "[s]\nuserpresetpath=C:\\a=b", "[s]userpresetpath=C:\\a=b|"},
        {"escaped = in key and value", "[s]\nuser\\=path=x\nkey=a\\=b", "[s]user=path=x|key=a\\=b|"},
        {"comments and number signs", "[s]\n  ; k=x\n# k2=y\nk3=v;w", "[s]# k2=y|k3=v;w|"},
        {"pair before the first section is ignored", "k=v\n[s]\n", "[s]"},
        {"a repeated key keeps its place and takes the later value", "[s]\na=1\nb=2\nA=3", "[s]a=3|b=2|"},
        {"a repeated section is one section", "[s]\na=1\n[t]\nb=2\n[S]\nc=3", "[s]a=1|c=3|[t]b=2|"},
        {"CRLF", "[s]\r\na=1\r\n", "[s]a=1|"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[s]\na=1", "[s]a=1|"},
        {"UTF-16LE keeps its own mark in front of the first line",
         BYTES("\xFF\xFE[\0s\0]\0\n\0a\0=\0"
               "1\0"),
         ""},
        {"UTF-16LE text after the first line reads",
         BYTES("\xFF\xFE\n\0[\0s\0]\0\n\0a\0=\0"
               "1\0"),
         "[s]a=1|"},
        {"carriage returns only make one line", "[s]\ra=1\r", "[s]"},
        {"empty file", "", ""},
        {"line above the bound is skipped", "[s]\na=" + longValue + "\nb=2", "[s]b=2|"},
        {"line at the bound is read", "[s]\n" + lineAtBound, "[s]k=" + lineAtBound.substr(2) + "|"},
        {"empty key", "[s]\n=v", "[s]=v|"},
        {"empty section name", "[]\na=1", "[]a=1|"},
        {"only ASCII letters are lower-cased",
         "[\xC3\x84"
         "BC]\nK\xC3\x89Y=1",
         "[\xC3\x84"
         "bc]k\xC3\x89y=1|"},
        {"zero bytes are dropped",
         BYTES("[s]\na=\0"
               "1"),
         "[s]a=1|"},
        {"all six blanks are trimmed", "\t\f\v[s]\v\n a = b \t", "[s]a=b|"},
        {"a line without = is skipped", "[s]\nnonsense\nk=v", "[s]k=v|"},
    };
    // Every case is parsed on its own, and c.what labels any mismatch.
    for (const LineCase& c : cases) EXPECT_EQ(parsed(c.file), c.document) << c.what;
}

TEST(IniReader, ClassifiesLines)
{
    // name and value are the expected out-fields, which must be empty for anything but a section
    // or key/value line.
    const struct {
        const char* line;
        IniLineKind kind;
        const char* name;
        const char* value;
    } cases[] = {
        {"", IniLineKind::kEmpty, "", ""},
        {" \t ", IniLineKind::kEmpty, "", ""},
        {"  ; x=y", IniLineKind::kComment, "", ""},
        {"[ Graphics ] ; c", IniLineKind::kSection, "Graphics", ""},
        {"[x;]", IniLineKind::kInvalid, "", ""},
        {"[x;]=1", IniLineKind::kInvalid, "", ""},
        {"Size = 150 ", IniLineKind::kKeyValue, "Size", "150"},
        {"\\=", IniLineKind::kInvalid, "", ""},
        {"\\==", IniLineKind::kKeyValue, "=", ""},
        {"=", IniLineKind::kKeyValue, "", ""},
    };
    // The fields are seeded with "stale" so that classifyIniLine is shown to overwrite name for
    // every kind, including empty, comment and invalid lines.
    for (const auto& c : cases) {
        IniLine line;
        line.name = "stale";
        EXPECT_EQ(classifyIniLine(c.line, line), c.kind) << c.line;
        EXPECT_EQ(line.name, c.name) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
}

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place and creates the folder, so pattern then holds its
        // path. A null return means no folder was made, and the test stops.
        char pattern[] = "/tmp/kvx7-ini-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The owner gets full rights on the folder before removal. Errors go to ec, so TearDown
        // never throws.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder, ec);
    }
    static void write(const fs::path& p, const std::string& bytes)
    {
        // The temporary stream flushes and closes at the end of the statement, so the bytes are on
        // disk before the next line runs.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string readAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        // Reads every byte, zero bytes included. If the file can't be opened, the result is empty.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path folder;
};

TEST_F(IniFileTest, FilesThatCannotBeReadGiveAnEmptyDocument)
{
    const fs::path missing = folder / "missing.conf";
    const fs::path directory = folder / "dir.conf";
    fs::create_directory(directory);
    const fs::path loop = folder / "loop.conf";
    // The link points to itself, so opening it cannot resolve to a file.
    fs::create_symlink(loop, loop);
    const fs::path fifo = folder / "fifo.conf";
    // Opening a FIFO for reading with no writer can block, so this case shows that loadIniFile
    // does not open it in a way that waits.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path tooLarge = folder / "large.conf";
    // "[s]\na=1\n" is 8 bytes. With kMaxIniFileBytes more bytes, the file is 8 over the bound.
    // With kMaxIniFileBytes - 8 more, it is exactly at the bound and must load.
    write(tooLarge, "[s]\na=1\n" + std::string(kMaxIniFileBytes, ';'));
    const fs::path atBound = folder / "bound.conf";
    write(atBound, "[s]\na=1\n" + std::string(kMaxIniFileBytes - 8, ';'));

    const struct {
        fs::path path;
        bool read;
        const char* document;
    } cases[] = {
        {"", false, ""},       {missing, false, ""},       {directory, false, ""},
        {loop, false, ""},     {fifo, false, ""}, // must not block either
        {tooLarge, false, ""}, {atBound, true, "[s]a=1|"},
    };
    // The document starts with a stale section. Every failed load still flattens to "", and the
    // good load has no stale section, so loadIniFile replaces the document whether it succeeds or
    // not.
    for (const auto& c : cases) {
        IniDocument document;
        document["stale"]["key"] = "x";
        EXPECT_EQ(loadIniFile(c.path.string(), document), c.read) << c.path;
        EXPECT_EQ(flatten(document), c.document) << c.path;
    }

    // A file without read permission (only meaningful when not running as root).
    const fs::path locked = folder / "locked.conf";
    write(locked, "[s]\na=1\n");
    fs::permissions(locked, fs::perms::none);
    // The reader is opened directly to see its status. Root ignores file modes, so the check runs
    // only for another user.
    IniReader reader(locked.string());
    if (::geteuid() != 0) {
        EXPECT_FALSE(reader.isOpen());
        EXPECT_EQ(reader.readStatus(), IniReadStatus::kUnreadable);
    }
}

TEST_F(IniFileTest, ReaderReportsByteOrderMark)
{
    const fs::path file = folder / "bom.conf";
    write(file, "\xEF\xBB\xBF[s]\r\na=1");
    IniReader reader(file.string());
    const std::vector<std::string> lines = readTextLines(reader);
    // The mark is stripped from the first line and reported through hasBom. CRLF endings yield
    // lines without the CR.
    EXPECT_TRUE(reader.hasBom);
    EXPECT_EQ(lines, (std::vector<std::string>{"[s]", "a=1"}));
    // A final newline gives a trailing empty element, so "a\n" splits into two lines.
    EXPECT_EQ(splitIniLines("a\n"), (std::vector<std::string>{"a", ""}));
}

// before is the file text given to the writer, and after is the exact text expected back.
struct WriteCase {
    const char* what;
    std::string before;
    std::string after;
};

// The cases show where the key goes. A matching key is edited in place, keeping its spacing and
// spelling. A new key goes after the section's last pair, before any blank line. The file's line
// ending is reused. A file without a final newline stays that way when a line is replaced.
TEST(IniWriter, SetsOneKeyAndKeepsEverythingElse)
{
    // This line passes the reader's line bound, so the reader skips it. The writer therefore keeps
    // it as-is and adds a fresh SizePercent above it.
    const std::string overlong = "SizePercent=" + std::string(5000, '1');
    const WriteCase cases[] = {
        {"empty file", "", "[Graphics]\nSizePercent=150\n"},
        {"other section, no final newline", "[Other]\nx=1", "[Other]\nx=1\n[Graphics]\nSizePercent=150\n"},
        {"key in other cases, CRLF, spacing kept", "[graphics]\r\nsizePERCENT = 100\r\n; keep\r\n",
         "[graphics]\r\nsizePERCENT = 150\r\n; keep\r\n"},
        {"section without the key", "[Graphics]\nFoo=1\n\n[PluginUI]\nuserpresetpath=/x\n",
         "[Graphics]\nFoo=1\nSizePercent=150\n\n[PluginUI]\nuserpresetpath=/x\n"},
        {"the last of repeated keys is the one read",
         "[Graphics]\nSizePercent=75\n[X]\n[Graphics]\nSizePercent=100\n",
         "[Graphics]\nSizePercent=75\n[X]\n[Graphics]\nSizePercent=150\n"},
        {"byte-order mark, CRLF, no final newline", "\xEF\xBB\xBF[Graphics]\r\nSizePercent=100",
         "\xEF\xBB\xBF[Graphics]\r\nSizePercent=150"},
        {"header alone without newline", "[Graphics]", "[Graphics]\nSizePercent=150\n"},
        {"unknown lines kept", "garbage line\n[Graphics]\n#x\nSizePercent=100\n;c\n",
         "garbage line\n[Graphics]\n#x\nSizePercent=150\n;c\n"},
        {"an overlong line is kept and not taken for the key", "[Graphics]\n" + overlong + "\n",
         "[Graphics]\nSizePercent=150\n" + overlong + "\n"},
        {"a pair before any section is not the key", "SizePercent=100\n",
         "SizePercent=100\n[Graphics]\nSizePercent=150\n"},
    };
    for (const WriteCase& c : cases) {
        // nullopt means the writer refused. Every case here must produce text.
        const std::optional<std::string> after = withIniValue(c.before, "Graphics", "SizePercent", "150");
        ASSERT_TRUE(after.has_value()) << c.what;
        EXPECT_EQ(*after, c.after) << c.what;
        IniDocument document;
        parseIniText(*after, document);
        // Looking up with upper-case names finds the value, so value() compares names without
        // regard to case.
        ASSERT_NE(document.value("GRAPHICS", "sizepercent"), nullptr) << c.what;
        EXPECT_EQ(*document.value("GRAPHICS", "sizepercent"), "150") << c.what;
    }
}

TEST(IniWriter, RefusesWhatCannotBeWrittenOnOneLine)
{
    // Refused are: a value with a newline, ']' in the section name, '=' in the key, an empty key,
    // and a value with a leading blank the reader would trim. Also refused are input already over
    // kMaxIniFileBytes, and input kMaxIniFileBytes - 4 long, where the appended header and pair
    // would push the result past the bound.
    EXPECT_FALSE(withIniValue("", "Graphics", "SizePercent", "1\n[x]"));
    EXPECT_FALSE(withIniValue("", "Gra]phics", "SizePercent", "1"));
    EXPECT_FALSE(withIniValue("", "Graphics", "Size=Percent", "1"));
    EXPECT_FALSE(withIniValue("", "Graphics", "", "1"));
    EXPECT_FALSE(withIniValue("", "Graphics", "SizePercent", " 1"));
    EXPECT_FALSE(withIniValue(std::string(kMaxIniFileBytes + 1, ';'), "Graphics", "SizePercent", "1"));
    // The result would pass the reader's bound.
    EXPECT_FALSE(withIniValue(std::string(kMaxIniFileBytes - 4, ';'), "Graphics", "SizePercent", "1"));
}

TEST_F(IniFileTest, FileWriteKeepsOrRefusesWhole)
{
    const fs::path file = folder / "KVX7.conf";
    const std::string other = "; mine\r\n[PluginUI]\r\nuserpresetpath=/home/x/presets\r\n";
    write(file, other);
    // The new section takes the file's CRLF endings, and the existing lines are kept byte for
    // byte.
    ASSERT_TRUE(writeIniValue(file, "Graphics", "SizePercent", "125"));
    EXPECT_EQ(readAll(file), other + "[Graphics]\r\nSizePercent=125\r\n");

    // A link stays a link; its target is updated.
    const fs::path real = folder / "real.conf";
    const fs::path link = folder / "link.conf";
    write(real, "[Graphics]\nSizePercent=75\n");
    fs::create_symlink(real, link);
    // Writing through a symlink updates its target and leaves the link itself a link.
    ASSERT_TRUE(writeIniValue(link, "Graphics", "SizePercent", "200"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readAll(real), "[Graphics]\nSizePercent=200\n");

    // Refused, and nothing touched.
    const fs::path large = folder / "large.conf";
    const std::string big(kMaxIniFileBytes + 10, ';');
    write(large, big);
    // A file over the size bound is refused and left byte-identical.
    EXPECT_FALSE(writeIniValue(large, "Graphics", "SizePercent", "125"));
    EXPECT_EQ(readAll(large), big);
    const fs::path directory = folder / "dir.conf";
    fs::create_directory(directory);
    EXPECT_FALSE(writeIniValue(directory, "Graphics", "SizePercent", "125"));
    EXPECT_TRUE(fs::is_directory(directory));
    // The writer does not create a missing parent folder.
    EXPECT_FALSE(writeIniValue(folder / "no-such-folder" / "KVX7.conf", "Graphics", "SizePercent", "125"));
}

} // namespace
