#include "meeting_detector/classifier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using meeting_detector::MeetingApp;
namespace classifier = meeting_detector::classifier;

struct UrlCase {
  std::string address;
  std::optional<MeetingApp> app;
};

class ClassifyUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ClassifyUrlTest, names_the_meeting_app_of_an_address) {
  EXPECT_EQ(classifier::classify_url(GetParam().address), GetParam().app) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyUrlTest,
    ::testing::Values(
        UrlCase{"https://meet.google.com/abc-defg-hij?authuser=0", MeetingApp::GoogleMeet},
        UrlCase{"meet.google.com/abc-defg-hij", MeetingApp::GoogleMeet},
        UrlCase{"https://meet.google.com//ABC-dEfg-HIJ#x", MeetingApp::GoogleMeet},
        UrlCase{"https://meet.google.com/abcd-efgh-ijkl/extra", MeetingApp::GoogleMeet},
        UrlCase{"https://meet.google.com/ abc-defg-hij ", MeetingApp::GoogleMeet},
        UrlCase{"https://meet.google.com/landing", std::nullopt},
        UrlCase{"https://meet.google.com/abc-defg", std::nullopt},
        UrlCase{"https://meet.google.com/ab1-defg-hij", std::nullopt},
        UrlCase{"https://meet.google.com/abcde-fgh-ijk", std::nullopt},
        UrlCase{"https://meet.google.com/abc-defg-hij-klm", std::nullopt},
        UrlCase{"https://meet.google.com/abc--hij", std::nullopt},
        UrlCase{"https://MEET.GOOGLE.COM/abc-defg-hij", std::nullopt},
        UrlCase{"https://zoom.us/J/123", MeetingApp::Zoom},
        UrlCase{"https://us02web.ZOOM.us/j/8123?pwd=x", MeetingApp::Zoom},
        UrlCase{"https://zoom.us/s/555", MeetingApp::Zoom},
        UrlCase{"https://zoom.us/wc/123/join", MeetingApp::Zoom},
        UrlCase{"https://zoom.us/download", std::nullopt},
        UrlCase{"https://teams.live.com/meet?p=abc", MeetingApp::Teams},
        UrlCase{"https://teams.live.com/v2/meet/93412", MeetingApp::Teams},
        UrlCase{"https://teams.live.com/x?meetingjoincode=42", MeetingApp::Teams},
        UrlCase{"https://teams.live.com/v2/", std::nullopt},
        UrlCase{"https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc", MeetingApp::Teams},
        UrlCase{"https://teams.microsoft.com/_#/pre-join-calling/19:x", MeetingApp::Teams},
        UrlCase{"https://teams.microsoft.com/v2/?meetingjoincode=1", MeetingApp::Teams},
        UrlCase{"https://teams.microsoft.com/v2/", std::nullopt},
        UrlCase{"https://example.com/?next=zoom.us/j/1", MeetingApp::Zoom},
        UrlCase{"", std::nullopt}));

struct NameCase {
  std::string name;
  std::optional<MeetingApp> app;
};

class ClassifyProcessNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ClassifyProcessNameTest, names_the_meeting_program) {
  EXPECT_EQ(classifier::classify_process_name(GetParam().name), GetParam().app) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyProcessNameTest,
    ::testing::Values(NameCase{"zoom.us", MeetingApp::Zoom}, NameCase{"zoom", MeetingApp::Zoom},
                      NameCase{"ZOOM.EXE", MeetingApp::Zoom},
                      NameCase{"Zoom Workplace", MeetingApp::Zoom},
                      NameCase{"zoom workplace beta", MeetingApp::Zoom},
                      NameCase{"zoomer", std::nullopt}, NameCase{"msteams", MeetingApp::Teams},
                      NameCase{"Teams", MeetingApp::Teams},
                      NameCase{"ms-teams.exe", MeetingApp::Teams},
                      NameCase{"Microsoft Teams (work or school)", MeetingApp::Teams},
                      NameCase{"teams-for-linux", std::nullopt},
                      NameCase{"Google Meet", std::nullopt}, NameCase{"", std::nullopt}));

struct RedactCase {
  std::string name;
  std::string address;
  std::string logged;
};

class RedactUrlTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactUrlTest, keeps_what_precedes_the_query_within_80_bytes) {
  EXPECT_EQ(classifier::redact_url(GetParam().address), GetParam().logged);
}

const std::string long_path = "https://zoom.us/j/" + std::string(82, '1');  // 100 bytes
// 78 ASCII bytes then "é" (2 bytes, ends at byte 80) then "€" (3 bytes, 81..83).
const std::string ascii78 = std::string(78, 'a');
// 79 ASCII bytes then "é": byte 80 falls inside it.
const std::string ascii79 = std::string(79, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, RedactUrlTest,
    ::testing::Values(
        RedactCase{"query_dropped", "https://zoom.us/j/1?pwd=secret", "https://zoom.us/j/1"},
        RedactCase{"no_query_kept", "https://meet.google.com/abc-defg-hij",
                   "https://meet.google.com/abc-defg-hij"},
        RedactCase{"exactly_80_kept", std::string(80, 'x'), std::string(80, 'x')},
        RedactCase{"hundred_bytes_cut", long_path, long_path.substr(0, 80) + "…"},
        RedactCase{"query_then_long", long_path + "?a=b", long_path.substr(0, 80) + "…"},
        RedactCase{"char_ending_at_80", ascii78 + "é€", ascii78 + "é…"},
        RedactCase{"char_across_80", ascii79 + "é" + "x", ascii79 + "…"},
        RedactCase{"invalid_bytes_replaced",
                   "a\xff"
                   "b",
                   "a\xEF\xBF\xBD"
                   "b"},
        RedactCase{"empty", "", ""}),
    [](const auto& param_info) { return param_info.param.name; });

struct AddressLookCase {
  std::string value;
  bool address;
};

class LooksLikeAddressTest : public ::testing::TestWithParam<AddressLookCase> {};

TEST_P(LooksLikeAddressTest, tells_an_address_from_other_field_text) {
  EXPECT_EQ(classifier::looks_like_address(GetParam().value), GetParam().address)
      << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LooksLikeAddressTest,
    ::testing::Values(AddressLookCase{"https://x", true},
                      AddressLookCase{"  meet.google.com/abc-defg-hij  ", true},
                      AddressLookCase{"zoom.us", true}, AddressLookCase{"a.b", false},
                      AddressLookCase{".hidden", false}, AddressLookCase{"http", true},
                      AddressLookCase{"zoom meeting.notes", false},
                      AddressLookCase{"plaintext", false}, AddressLookCase{"", false}));

}  // namespace
