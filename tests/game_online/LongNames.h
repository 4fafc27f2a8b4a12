#pragma once
// The longest player names of each language's test data, as the ranking service sends
// them (first name, last name): what the ranking screens must still show on one line.
namespace onlinetest {

struct LongName {
    const char* language;
    const char* name;
    const char* lastName;
};

inline constexpr LongName kLongNames[] = {
    {"en", "Christopher-Alexander", "Montgomery-Whitfield"},
    {"es", "Mar\u00eda de los \u00c1ngeles", "Fern\u00e1ndez de Villaverde"},
    {"fr", "Marie-Fran\u00e7oise", "Dupont-Aignan de Saint-Exup\u00e9ry"},
    {"de", "Maximilian-J\u00f6rg", "M\u00fcller-L\u00fcdenscheidt von Schwarzenberg"},
    {"pt", "Jo\u00e3o Concei\u00e7\u00e3o", "Gon\u00e7alves de Magalh\u00e3es e Albuquerque"},
    {"it", "Giovanbattista Pierluigi", "D'Alessandro-Colombo"},
};

} // namespace onlinetest
