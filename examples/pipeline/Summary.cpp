/*
 * Collects stages, facts and dumps in three lists and formats them only when print() is called, so
 * the add calls may be interleaved freely. Within print(), facts set the section order, the stage
 * table is slotted in after the first fact section, and dumps close the report.
 */
#include "Summary.h"

#include <iomanip>
#include <ostream>
#include <sstream>

namespace VLK::Pipeline {

void Summary::addStage(const std::string& name, double seconds, std::size_t pixels, std::size_t bytes)
{
    vStages_.push_back({ name, seconds, pixels, bytes });
}

void Summary::addFact(const std::string& section, const std::string& key, const std::string& value)
{
    vFacts_.push_back({ section, key, value });
}

void Summary::addDump(const std::string& title, const std::string& text)
{
    vDumps_.push_back({ title, text });
}

void Summary::print(std::ostream& out) const
{
    std::string section;
    bool first = true;
    // Prints a heading only when the name differs from the last one, so facts of one section must
    // be added consecutively; a section resumed later gets its heading again.
    auto openSection = [&](const std::string& name) {
        if (name == section && !first)
            return;
        out << (first ? "" : "\n") << name << "\n";
        section = name;
        first = false;
    };

    bool stagesShown = false;
    auto showStages = [&] {
        stagesShown = true;
        openSection("stages");
        double total = 0.0;
        for (const Stage& stage : vStages_) {
            total += stage.dSeconds;
            // Each line is built in its own stream, so the changing precision stays out of the
            // next line.
            std::ostringstream line;
            line << "  " << std::left << std::setw(44) << stage.sName << std::right << std::fixed
                 << std::setprecision(2) << std::setw(9) << stage.dSeconds * 1e3 << " ms";
            // The time test avoids a division by zero. 2,000,000 pixels in 0.004 s print as 500.0
            // MPix/s.
            if (stage.nPixels != 0 && stage.dSeconds > 0.0)
                line << std::setw(10) << std::setprecision(1) << stage.nPixels / stage.dSeconds / 1e6 << " MPix/s";
            if (stage.nBytes != 0 && stage.dSeconds > 0.0)
                line << std::setw(10) << std::setprecision(0) << stage.nBytes / stage.dSeconds / 1e6 << " MB/s";
            out << line.str() << "\n";
        }
        out << "  " << std::left << std::setw(44) << "total" << std::right << std::fixed << std::setprecision(2)
            << std::setw(9) << total * 1e3 << " ms\n";
    };

    for (const Fact& fact : vFacts_) {
        // Stages follow the first section, the input description.
        if (!stagesShown && !first && fact.sSection != section)
            showStages();
        openSection(fact.sSection);
        out << "  " << std::left << std::setw(34) << fact.sKey << fact.sValue << "\n";
    }
    // Reached with the table still unprinted when the facts form a single section or there are
    // none.
    if (!stagesShown)
        showStages();
    for (const Dump& dump : vDumps_) {
        out << "\n" << dump.sTitle << "\n" << dump.sText;
        if (!dump.sText.empty() && dump.sText.back() != '\n')
            out << "\n";
    }
}

} // namespace VLK::Pipeline
