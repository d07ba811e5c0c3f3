/*
 * Rewrites the loader configuration in one pass over its lines: each is copied to the result as it
 * is, except default lines, which are replaced. The pass also notes whether the label cdrom and a
 * default line were seen; after the last line these decide whether to throw or to put a default
 * line in front.
 */
#include "boot_config.h"

#include <vector>

#include "set_error.h"

namespace {

const char* const cdromLabel = "cdrom";

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The first two words of a statement line; an empty keyword for a blank
// or comment line.
void words(const std::string& line, std::string& keyword, std::string& value)
{
    size_t at = 0;
    auto word = [&]() {
        while (at < line.size() && blank(line[at]))
            at++;
        size_t start = at;
        while (at < line.size() && !blank(line[at]) && line[at] != '\r' && line[at] != '\n')
            at++;
        return line.substr(start, at - start);
    };
    keyword = word();
    // Clearing the keyword is enough to skip a comment, since the caller looks at value only
    // beside a label keyword.
    if (!keyword.empty() && keyword[0] == '#')
        keyword.clear();
    value = word();
}

} // namespace

std::string cdromBootConfig(const std::string& config)
{
    // Lines with their endings, so that a CR LF file stays one.
    std::vector<std::string> lines;
    for (size_t at = 0; at < config.size();) {
        size_t end = config.find('\n', at);
        end = end == std::string::npos ? config.size() : end + 1;
        lines.push_back(config.substr(at, end - at));
        at = end;
    }
    // The first line decides the ending for a default line that has none of its own or is put in
    // front.
    std::string ending = !lines.empty() && lines[0].size() >= 2 && lines[0].compare(lines[0].size() - 2, 2, "\r\n") == 0
                             ? "\r\n"
                             : "\n";
    bool labelled = false, defaulted = false;
    std::string result;
    for (std::string& line : lines) {
        std::string keyword, value;
        words(line, keyword, value);
        if (keyword == "label" && value == cdromLabel)
            labelled = true;
        if (keyword == "default") {
            size_t cut = line.find_last_not_of("\r\n");
            // For "default linux\r\n" end is the CR LF after the x; a last line without an ending
            // leaves it empty.
            std::string end = cut == std::string::npos ? line : line.substr(cut + 1);
            line = std::string("default ") + cdromLabel + (end.empty() ? ending : end);
            defaulted = true;
        }
        result += line;
    }
    if (!labelled)
        throw SetError("the boot floppy's BOOT.CFG has no label cdrom: not a boot floppy of the CD-ROM installation");
    if (!defaulted)
        result = std::string("default ") + cdromLabel + ending + result;
    return result;
}
