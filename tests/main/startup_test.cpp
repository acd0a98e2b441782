#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"
#include "main/startup.hpp"

namespace tav {
namespace {

// Restores English after a test that switched the language.
class LanguageGuard {
  public:
    ~LanguageGuard() { set_language(Language::English); }
};

constexpr auto EN = Language::English;
constexpr auto ID = Language::Indonesian;

TEST(ParseLanguage, TrimsAndIgnoresAsciiCase) {
    struct Case {
        const char* in;
        std::optional<Language> out;
    };
    const Case cases[] = {
        {"en", EN},
        {"English", EN},
        {" ID ", ID},
        {"\t\xC2\xA0indonesian\n", ID},  // Unicode white space (NBSP) trimmed
        {"INDONESIAN", ID},
        {"", std::nullopt},
        {"fr", std::nullopt},
        {"e n", std::nullopt},
        {"id=x", std::nullopt},
        {"\xC4\xB0"
         "d",
         std::nullopt},  // only ASCII letters are lower-cased
    };
    for (const auto& c : cases) EXPECT_EQ(parse_language(c.in), c.out) << c.in;
}

TEST(LanguageSources, SettingsJson) {
    struct Case {
        const char* json;
        std::optional<Language> out;
    };
    const Case cases[] = {
        {R"({"language": " ID "})", ID},
        {R"({"language": "english", "editor": "plain"})", EN},
        {R"({"language": 1})", std::nullopt},
        {R"({"language": "fr"})", std::nullopt},
        {R"({"language": null})", std::nullopt},
        {R"({"editor": "vscode"})", std::nullopt},
        {R"(["language", "id"])", std::nullopt},
        {R"("id")", std::nullopt},
        {"not json", std::nullopt},
        {R"({"language": "id")", std::nullopt},                     // cut short
        {"{\"language\": \"id\", \"x\": \"\xFF\"}", std::nullopt},  // not UTF-8
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(language_from_settings(c.json), c.out) << c.json;
}

TEST(LanguageSources, TavorineIni) {
    struct Case {
        const char* ini;
        std::optional<Language> out;
    };
    const Case cases[] = {
        {"language=id", ID},
        {"Language = Indonesian\n", ID},
        {"language=fr\nLANGUAGE=en\n", EN},  // the first line decides nothing, the second does
        {"language=id\r\nother=1\r\n", ID},
        {"x=1\r\nlanguage = en\r\n", EN},              // CRLF reads as LF
        {"\xEF\xBB\xBFlanguage=id", std::nullopt},     // the BOM stays on the first key
        {"\xEF\xBB\xBFlanguage=id\nlanguage=en", EN},  // later lines still count
        {"language\nlang=id\nlanguage=id=x\n", std::nullopt},
        {"lang=id", std::nullopt},
        {"language", std::nullopt},
        {"language=", std::nullopt},
        {"language=id=x", std::nullopt},
        {"[main]\nlanguage=en", EN},      // no sections: the header line is just skipped
        {"language=\xFF", std::nullopt},  // not UTF-8: the whole file falls through
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(language_from_ini(c.ini), c.out) << c.ini;
}

TEST(LanguageSources, FirstDecisiveSourceWins) {
    const std::optional<std::string> none;
    EXPECT_EQ(choose_language(R"({"language":"en"})", "language=id", true), EN);
    EXPECT_EQ(choose_language(R"({"language":"fr"})", "Language = Indonesian", false), ID);
    EXPECT_EQ(choose_language("not json", "language=en", true), EN);
    EXPECT_EQ(choose_language(R"({"language":7})", none, true), ID);
    EXPECT_EQ(choose_language(none, "lang=id", false), EN);
    EXPECT_EQ(choose_language(none, none, true), ID);
    EXPECT_EQ(choose_language(none, none, false), EN);
}

TEST(RendererList, OnlyExactValuesSelectOneRenderer) {
    using R = Renderer;
    const std::vector<R> both{R::OpenGL, R::Vulkan};
    struct Case {
        const char* env;
        std::vector<R> out;
    };
    const Case cases[] = {
        {nullptr, both},   {"vulkan", {R::Vulkan}}, {"opengl", {R::OpenGL}}, {"Vulkan", both},
        {" vulkan", both}, {"vulkan ", both},       {"OPENGL", both},        {"", both},
        {"gl", both},      {"\xFF", both},
    };
    for (const auto& c : cases) EXPECT_EQ(renderer_list(c.env), c.out) << (c.env ? c.env : "unset");
    EXPECT_EQ(renderer_name(R::OpenGL), "OpenGL");
    EXPECT_EQ(renderer_name(R::Vulkan), "Vulkan");
}

TEST(FailureReport, BothLanguagesCarryTheErrorsAndTheHint) {
    LanguageGuard guard;
    const std::vector<std::string> lines{"OpenGL: no context", "Vulkan: no device"};
    set_language(Language::English);
    EXPECT_EQ(failure_report(lines),
              "Tavorine cannot open its window.\n\nOpenGL: no context\nVulkan: no device\n\n"
              "This usually means the machine has no adequate graphics acceleration \xE2\x80\x94 "
              "common in VMs and inside RDP sessions.\n\nTry starting it from a terminal with:\n"
              "TAVORINE_RENDERER=vulkan tavorine");
    set_language(Language::Indonesian);
    EXPECT_EQ(failure_report({"Vulkan: x"}),
              "Tavorine tidak bisa membuka jendela.\n\nVulkan: x\n\nIni biasanya berarti mesin "
              "ini tidak menyediakan akselerasi grafis yang memadai \xE2\x80\x94 umum terjadi di "
              "VM dan di dalam sesi RDP.\n\nCoba jalankan lewat terminal dengan:\n"
              "TAVORINE_RENDERER=vulkan tavorine");
}

TEST(FallbackNote, IsIndonesianWhateverTheLanguage) {
    LanguageGuard guard;
    set_language(Language::English);
    EXPECT_EQ(fallback_note(Renderer::OpenGL, "GLX: no context"),
              "renderer OpenGL gagal (GLX: no context); mencoba berikutnya\xE2\x80\xA6\n");
}

// Runs try_renderers with attempts that fail for the renderers in `failing`.
struct Attempts {
    explicit Attempts(std::vector<Renderer> f = {}) : failing(std::move(f)) {}
    std::vector<Renderer> failing;
    std::vector<Renderer> tried;
    std::vector<std::string> notes;

    std::optional<std::string> run(const std::vector<Renderer>& list) {
        return try_renderers(
            list,
            [this](Renderer r) -> Result<void> {
                tried.push_back(r);
                if (std::find(failing.begin(), failing.end(), r) != failing.end()) {
                    Error e("cause");
                    e.context(std::string(renderer_name(r)) + " broke");
                    return std::unexpected(e);
                }
                return {};
            },
            [this](std::string_view note) { notes.emplace_back(note); });
    }
};

TEST(TryRenderers, FirstWorkingRendererEndsTheAttempts) {
    Attempts a;
    EXPECT_EQ(a.run(renderer_list(nullptr)), std::nullopt);
    EXPECT_EQ(a.tried, std::vector<Renderer>{Renderer::OpenGL});
    EXPECT_TRUE(a.notes.empty());
}

TEST(TryRenderers, FallbackWritesOneNoteAndForgetsTheError) {
    Attempts a({Renderer::OpenGL});
    EXPECT_EQ(a.run(renderer_list(nullptr)), std::nullopt);
    EXPECT_EQ(a.tried, (std::vector<Renderer>{Renderer::OpenGL, Renderer::Vulkan}));
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes[0],
              "renderer OpenGL gagal (OpenGL broke: cause); mencoba berikutnya\xE2\x80\xA6\n");
}

TEST(TryRenderers, AllFailingGiveOneLinePerRendererInOrder) {
    Attempts a({Renderer::OpenGL, Renderer::Vulkan});
    auto report = a.run(renderer_list(nullptr));
    ASSERT_TRUE(report);
    EXPECT_EQ(a.notes.size(), 1u);  // after OpenGL only: nothing follows Vulkan
    EXPECT_NE(report->find("\n\nOpenGL: OpenGL broke: cause\nVulkan: Vulkan broke: cause\n\n"),
              std::string::npos)
        << *report;
}

TEST(TryRenderers, ASingleSelectedRendererFailsWithoutNote) {
    Attempts a({Renderer::Vulkan});
    auto report = a.run(renderer_list("vulkan"));
    ASSERT_TRUE(report);
    EXPECT_TRUE(a.notes.empty());
    EXPECT_NE(report->find("\n\nVulkan: Vulkan broke: cause\n\n"), std::string::npos);
    EXPECT_EQ(report->find("OpenGL"), std::string::npos);
    EXPECT_TRUE(report->ends_with("TAVORINE_RENDERER=vulkan tavorine"));
}

}  // namespace
}  // namespace tav
