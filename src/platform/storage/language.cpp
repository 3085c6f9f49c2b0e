// The device language: locale names to ISO 639 codes, and codes to English names.
#include "platform/storage.h"

#include <utility>

namespace platform
{

namespace
{

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char to_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The languages the word tables can be made for; the names are the ones the designers' data uses.
constexpr std::pair<std::string_view, std::string_view> language_names[] = {
    {"af", "Afrikaans"}, {"ar", "Arabic"},     {"be", "Belarusian"}, {"bg", "Bulgarian"},  {"ca", "Catalan"},
    {"cs", "Czech"},     {"da", "Danish"},     {"de", "German"},     {"el", "Greek"},      {"en", "English"},
    {"es", "Spanish"},   {"et", "Estonian"},   {"eu", "Basque"},     {"fa", "Persian"},    {"fi", "Finnish"},
    {"fo", "Faroese"},   {"fr", "French"},     {"he", "Hebrew"},     {"hi", "Hindi"},      {"hu", "Hungarian"},
    {"id", "Indonesian"}, {"is", "Icelandic"}, {"it", "Italian"},    {"ja", "Japanese"},   {"kk", "Kazakh"},
    {"ko", "Korean"},    {"lt", "Lithuanian"}, {"lv", "Latvian"},    {"nb", "Norwegian"},  {"nl", "Dutch"},
    {"nn", "Norwegian"}, {"no", "Norwegian"},  {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},
    {"ru", "Russian"},   {"sk", "Slovak"},     {"sl", "Slovenian"},  {"sv", "Swedish"},    {"th", "Thai"},
    {"tr", "Turkish"},   {"uk", "Ukrainian"},  {"vi", "Vietnamese"}, {"zh", "Chinese"},
};

} // namespace

std::string language_from_locale(std::string_view locale)
{
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en";
    // "ll_CC.codeset@modifier", and the "ll-CC" tags people pass to --lang; "C.UTF-8" is still the C locale.
    std::size_t end = locale.find_first_of("_-.@");
    std::string_view code = locale.substr(0, end);
    if (code == "C" || code == "POSIX")
        return "en";
    if (code.size() < 2 || code.size() > 3)
        return {};
    std::string out;
    for (char c : code)
    {
        if (!is_ascii_letter(c))
            return {};
        out += to_lower(c);
    }
    return out;
}

std::string_view language_name(std::string_view code)
{
    for (const auto& [c, name] : language_names)
        if (c == code)
            return name;
    return "Unknown";
}

} // namespace platform
