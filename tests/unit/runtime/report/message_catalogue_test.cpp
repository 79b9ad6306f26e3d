/*
 * Fixes what the report message table holds: which numbers have a row, how severe each one is and
 * how some of the texts read. The first test proves the order of the rows and that looking a
 * number up leads back to the same row; the later tests go through that lookup alone. The texts
 * serve as templates, so placeholders such as %i are part of what is compared.
 */
#include "runtime/report/message_catalogue.h"

#include <gtest/gtest.h>

namespace {

using runtime::Severity;

TEST(MessageCatalogue, RowsAscendStrictlySoTheFirstMatchIsTheOnlyOne) {
    auto rows = runtime::message_catalogue();
    // An empty table would let both loops below run zero times and pass without checking a row.
    ASSERT_FALSE(rows.empty());
    // Strictly less also rules out duplicates: two rows numbered 41 side by side would fail here.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].number, rows[i].number) << rows[i].number;
    for (const auto& row : rows) {
        const runtime::CatalogueEntry* found = runtime::find_message(row.number);
        ASSERT_NE(found, nullptr);
        // Compares addresses, not contents, so the lookup has to return a pointer into the same
        // storage that message_catalogue() shows; a copied row would fail.
        EXPECT_EQ(found, &row);
    }
}

// Every failure, exception and event the program can report, with the severity that decides
// how the run goes on.
TEST(MessageCatalogue, HoldsEveryReportableRowWithItsSeverity) {
    struct Row {
        std::uint32_t number;
        Severity severity;
    };
    const Row rows[] = {
        {29, Severity::Severe},  {9, Severity::Severe},   {42, Severity::Severe},  {43, Severity::Severe},
        {30, Severity::Severe},  {24, Severity::Severe},  {59, Severity::Severe},  {64, Severity::Severe},
        {39, Severity::Severe},  {98, Severity::Severe},  {38, Severity::Severe},  {47, Severity::Severe},
        {33, Severity::Severe},  {66, Severity::Severe},  {41, Severity::Severe},  {99, Severity::Severe},
        {106, Severity::Severe}, {107, Severity::Severe}, {28, Severity::Severe},  {96, Severity::Warning},
        {200, Severity::Error},  {65, Severity::Error},   {72, Severity::Error},   {73, Severity::Error},
        {74, Severity::Error},   {140, Severity::Error},
        // The names check: the findings are warnings (their numbers are exit statuses), the totals info.
        {91, Severity::Warning}, {92, Severity::Warning}, {93, Severity::Warning},
        {191, Severity::Info},   {192, Severity::Info},   {193, Severity::Info},
        // The values check, the same way.
        {108, Severity::Warning}, {109, Severity::Warning}, {110, Severity::Warning},
        {111, Severity::Warning}, {112, Severity::Warning}, {113, Severity::Warning},
        {208, Severity::Info},    {209, Severity::Info},    {210, Severity::Info},
        {211, Severity::Info},    {212, Severity::Info},    {213, Severity::Info},
    };
    for (const Row& r : rows) {
        const runtime::CatalogueEntry* found = runtime::find_message(r.number);
        // ASSERT rather than EXPECT, because the next lines dereference the pointer.
        ASSERT_NE(found, nullptr) << r.number;
        EXPECT_EQ(found->severity, r.severity) << r.number;
        EXPECT_FALSE(found->text.empty()) << r.number;
    }
    // Both ends are included, so sixteen rows share this severity and opening.
    for (std::uint32_t n = 157; n <= 172; ++n) {
        const runtime::CatalogueEntry* found = runtime::find_message(n);
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(found->severity, Severity::Severe) << n;
        EXPECT_TRUE(found->text.starts_with("Program Exception - ")) << n;
    }
}

TEST(MessageCatalogue, MachineryRowsReadAsTheReportsUseThem) {
    EXPECT_EQ(runtime::message_text(450), "forrtl: ");
    EXPECT_EQ(runtime::message_text(451), "forrtl: info (%i): ");
    EXPECT_EQ(runtime::message_text(452), "forrtl: warning (%i): ");
    EXPECT_EQ(runtime::message_text(453), "forrtl: error (%i): ");
    EXPECT_EQ(runtime::message_text(454), "forrtl: severe (%i): ");
    EXPECT_EQ(runtime::message_text(455), "forrtl");
    EXPECT_EQ(runtime::message_text(504), "FormatMessage failed for sysmem message number %i");
    EXPECT_EQ(runtime::message_text(513), "Unknown");
    EXPECT_EQ(runtime::message_text(514), ", line %s, position %d");
    // Only the presence of a %d is fixed for this row, so its wording may change but the
    // placeholder has to stay.
    EXPECT_NE(runtime::message_text(502).find("%d"), std::string_view::npos);
}

TEST(MessageCatalogue, RowsNeverShownAreAbsent) {
    // A missing number gives null and not a neighbouring row: 450 has a row, 449 right before it
    // has none.
    for (std::uint32_t n : {0u, 6u, 63u, 201u, 449u, 779u, 780u}) EXPECT_EQ(runtime::find_message(n), nullptr) << n;
}

}  // namespace
