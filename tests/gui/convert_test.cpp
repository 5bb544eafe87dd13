// Convert through the real command and its real Save As dialog (answered on the screen through
// the GTK file chooser), the AVI it writes, the status pane's texts as they are painted, and
// failures that leave nothing behind.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>

#include "base/file_replacement.h"
#include "base/heap_block.h"
#include "base/user_notifier.h"
#include "fixtures/film_writer.h"
#include "frame_fixture.h"
#include "gui_test_support.h"
#include "movie/vfw/avi_file.h"
#include "wx/command_ids.h"
#include "wx/wx_text.h"

namespace pelmora::gui {
namespace {

// The program's own Save As dialog, answered on the screen as a user would: the chooser's folder
// and name filled in, then accepted (or cancelled). What the dialog offered is kept.
struct SaveAsAnswer {
    explicit SaveAsAnswer(std::string chosen, int type = -1)
        : path(std::move(chosen)), typeIndex(type) {}
    std::string path;  // empty: cancel
    int typeIndex;     // the entry of the type list to choose; -1: leave it

    bool shown = false;
    wxWindow* parent = nullptr;
    bool transientForParent = false;
    bool confirmsOverwrite = false;
    int filters = -1;
    std::vector<std::string> filterNames;
    std::string proposedName;
    bool accepted = false;
    bool askedBeforeOverwriting = false;

    // Called on every timer tick while the dialog is up: looks at it once, then fills it in
    // and, once the chooser has taken the folder in (it does so asynchronously), accepts it.
    // True when the dialog has been answered.
    bool Answer(wxFileDialog& dialog) {
        GtkWidget* widget = dialog.GetHandle();
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
        if (!shown) {
            shown = true;
            parent = dialog.GetParent();
            transientForParent = parent && gtk_window_get_transient_for(GTK_WINDOW(widget)) ==
                                               GTK_WINDOW(parent->GetHandle());
            confirmsOverwrite = gtk_file_chooser_get_do_overwrite_confirmation(chooser);
            GSList* list = gtk_file_chooser_list_filters(chooser);
            filters = static_cast<int>(g_slist_length(list));
            for (GSList* item = list; item; item = item->next) {
                const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(item->data));
                filterNames.push_back(name ? name : "");
            }
            if (typeIndex >= 0 && typeIndex < filters) {
                gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(g_slist_nth_data(
                                                         list, static_cast<guint>(typeIndex))));
            }
            g_slist_free(list);
            gchar* name = gtk_file_chooser_get_current_name(chooser);
            proposedName = name ? name : "";
            g_free(name);
            if (path.empty()) {
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
                return true;
            }
            const std::filesystem::path chosen(path);
            gtk_file_chooser_set_current_folder(chooser, chosen.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, chosen.filename().c_str());
        }
        gchar* filename = gtk_file_chooser_get_filename(chooser);
        const bool ready = filename && path == filename;
        g_free(filename);
        if (!ready) return false;
        if (!accepted) {
            accepted = true;
            // The accept button, as a click, so that the chooser's own checks run (among them
            // the question before overwriting). It runs from an idle callback: the question
            // runs a loop of its own, in which this timer has to answer it.
            g_idle_add(
                [](gpointer button) -> gboolean {
                    gtk_button_clicked(GTK_BUTTON(button));
                    return G_SOURCE_REMOVE;
                },
                gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT));
            return !std::filesystem::exists(path);
        }
        // The question before overwriting: a dialog of the chooser's own, answered "Replace".
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GtkWindow* window = GTK_WINDOW(item->data);
            if (gtk_window_get_transient_for(window) == GTK_WINDOW(widget) &&
                gtk_widget_get_mapped(GTK_WIDGET(window)) && GTK_IS_MESSAGE_DIALOG(window)) {
                askedBeforeOverwriting = true;
                gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
            }
        }
        g_list_free(windows);
        return askedBeforeOverwriting;
    }
};

class ConvertTest : public FrameFixture {
  protected:
    // A small FILM movie, open in a started window; pane 0 texts recorded as they are painted.
    void OpenFilm() {
        const fixtures::WrittenFilm film =
            fixtures::WriteFilmMovie(fixtures::FilmParams{.frameCount = 5, .channels = 2});
        ASSERT_FALSE(film.bytes.empty()) << "the Cinepak encoder is missing";
        // A folder of its own, apart from the settings files the window writes.
        std::filesystem::create_directory(Movies());
        m_moviePath = m_dir.Write("movies/OPENING.CPK", film.bytes);
        ASSERT_NE(StartFrame(), nullptr);
        ASSERT_TRUE(OpenMovie(m_moviePath));
        wxStatusBar* bar = m_frame->GetStatusBar();
        bar->Bind(wxEVT_PAINT, [this, bar](wxPaintEvent& event) {
            const std::string text = FromWx(bar->GetStatusText(0));
            if (m_painted.empty() || m_painted.back() != text) m_painted.push_back(text);
            event.Skip();
        });
    }
    // A SiV movie, which Convert does not take and Export does.
    void OpenSiv() {
        std::filesystem::create_directory(Movies());
        m_moviePath = WriteSivMovie("movies/OPENING.VDT", 6);
        ASSERT_NE(StartFrame(), nullptr);
        ASSERT_TRUE(OpenMovie(m_moviePath));
        wxStatusBar* bar = m_frame->GetStatusBar();
        bar->Bind(wxEVT_PAINT, [this, bar](wxPaintEvent& event) {
            const std::string text = FromWx(bar->GetStatusText(0));
            if (m_painted.empty() || m_painted.back() != text) m_painted.push_back(text);
            event.Skip();
        });
    }
    std::filesystem::path Movies() const { return m_dir.path() / "movies"; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(Movies())) {
            if (item.is_regular_file()) names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool Painted(const std::string& text) const {
        return std::find(m_painted.begin(), m_painted.end(), text) != m_painted.end();
    }

    // Runs the command with `answer` given to its dialog once the dialog is on the screen; false
    // when no dialog came up.
    bool Convert(SaveAsAnswer& answer, int command = ID_FILE_CONVERT) {
        // The native file dialog is no window of wx's list: the modal hook names it.
        class FileDialogSpy final : public wxModalDialogHook {
          public:
            wxFileDialog* dialog = nullptr;

          protected:
            int Enter(wxDialog* shown) override {
                if (auto* file = wxDynamicCast(shown, wxFileDialog)) dialog = file;
                return wxID_NONE;
            }
            void Exit(wxDialog* ended) override {
                if (ended == dialog) dialog = nullptr;
            }
        } spy;
        spy.Register();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!spy.dialog) return;
            GtkWidget* widget = spy.dialog->GetHandle();
            if (gtk_widget_get_mapped(widget) && answer.Answer(*spy.dialog)) {
                timer.Stop();
            } else if (std::chrono::steady_clock::now() > deadline) {
                timer.Stop();
                gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
            }
        });
        timer.Start(10);
        m_frame->ProcessCommandId(command);
        timer.Stop();
        spy.Unregister();
        return answer.shown;
    }

    std::string m_moviePath;
    std::vector<std::string> m_painted;
};

TEST_F(ConvertTest, WritesTheAviThroughTheSaveAsDialogAndShowsItsProgress) {
    ASSERT_NO_FATAL_FAILURE(OpenFilm());
    RefreshCommandStates(m_frame);
    ASSERT_TRUE(MenuEnabled(m_frame, ID_FILE_CONVERT));
    const std::string target = (Movies() / "chosen.avi").string();
    SaveAsAnswer answer(target);
    ASSERT_TRUE(Convert(answer));
    EXPECT_EQ(answer.parent, m_frame);
    EXPECT_TRUE(answer.transientForParent);
    EXPECT_EQ(answer.proposedName, "OPENING.avi");
    EXPECT_EQ(answer.filters, 0);
    EXPECT_TRUE(answer.confirmsOverwrite);

    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(StatusText(m_frame, 0), "変換終了");
    // Each text reached the screen before the conversion went on.
    EXPECT_TRUE(Painted("変換開始"));
    EXPECT_TRUE(Painted("100%"));
    EXPECT_TRUE(Painted("変換終了"));
    auto avi = AviFile::Open(target);
    ASSERT_TRUE(avi);
    AviStream* video = avi->GetStream(kAviTypeVideo, 0);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Length(), 5);
    EXPECT_EQ(video->Info().name, "PELMORA Cinepack Video #1");
    EXPECT_NE(avi->GetStream(kAviTypeAudio, 0), nullptr);

    // The movie plays on as before: the conversion moved nothing of the playback's.
    EXPECT_EQ(m_frame->GetPlayer().State(), PlayState::Stopped);
    m_frame->ProcessCommandId(ID_FILE_PLAY);
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetPlayer().State() == PlayState::Playing; }));
}

TEST_F(ConvertTest, CancellingTheDialogWritesNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenFilm());
    const std::string before = StatusText(m_frame, 0);
    SaveAsAnswer answer("");
    ASSERT_TRUE(Convert(answer));
    EXPECT_EQ(StatusText(m_frame, 0), before);
    EXPECT_EQ(Files(), std::vector<std::string>{"OPENING.CPK"});
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(ConvertTest, AFailedWriteLeavesTheOldFileAndNeverSaysFinished) {
    ASSERT_NO_FATAL_FAILURE(OpenFilm());
    const std::string target = m_dir.Write("movies/old.avi", {'o', 'l', 'd'});
    SaveAsAnswer answer(target);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 8192;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool converted = Convert(answer);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(answer.askedBeforeOverwriting);

    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find(target), std::string::npos) << m_errors[0];
    EXPECT_NE(m_errors[0].find(ErrorText(EFBIG)), std::string::npos) << m_errors[0];
    EXPECT_NE(StatusText(m_frame, 0), "変換終了");
    EXPECT_FALSE(Painted("変換終了"));
    EXPECT_EQ(fixtures::ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"OPENING.CPK", "old.avi"}));
}

// A disk too small for the planned file: refused with the figures before anything is written.
TEST_F(ConvertTest, AFileLargerThanTheFreeSpaceIsRefusedWithAMessageBeforeWriting) {
    ASSERT_NO_FATAL_FAILURE(OpenFilm());
    fixtures::SmallTmpfs disk(16 * 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string target = (disk.path() / "out.avi").string();
    SaveAsAnswer answer(target);
    ASSERT_TRUE(Convert(answer));
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], "ﾃﾞｨｽｸの空きが足りません\n" + target + "\nneeds 1 MB, 0 MB free");
    EXPECT_FALSE(Painted("変換開始"));
    EXPECT_NE(StatusText(m_frame, 0), "変換終了");
    EXPECT_TRUE(std::filesystem::is_empty(disk.path()));
}

TEST_F(ConvertTest, TheMovieItselfIsRefusedWithAMessageEvenAfterReplacingWasConfirmed) {
    ASSERT_NO_FATAL_FAILURE(OpenFilm());
    const auto original = fixtures::ReadFileBytes(m_moviePath);
    SaveAsAnswer answer(m_moviePath);
    ASSERT_TRUE(Convert(answer));
    EXPECT_TRUE(answer.askedBeforeOverwriting);
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find(m_moviePath), std::string::npos) << m_errors[0];
    EXPECT_NE(StatusText(m_frame, 0), "変換終了");
    EXPECT_EQ(fixtures::ReadFileBytes(m_moviePath), original);
    EXPECT_EQ(Files(), std::vector<std::string>{"OPENING.CPK"});
}

TEST_F(ConvertTest, AWorkingBufferThatCannotBeHadShowsTheMemoryMessageAndLeavesNoFile) {
    ASSERT_NO_FATAL_FAILURE(OpenFilm());
    SaveAsAnswer answer((Movies() / "OPENING.avi").string());
    FailNthAllocation(1);
    const bool converted = Convert(answer);
    FailNthAllocation(0);
    ASSERT_TRUE(converted);
    EXPECT_EQ(m_errors, std::vector<std::string>{kMemoryMessage});
    EXPECT_NE(StatusText(m_frame, 0), "変換終了");
    EXPECT_EQ(Files(), std::vector<std::string>{"OPENING.CPK"});
}

// The first bytes of a Matroska file (its EBML header) and of an MP4 file (its ftyp box).
bool StartsWith(const std::string& path, std::initializer_list<uint8_t> bytes, size_t at = 0) {
    const auto file = fixtures::ReadFileBytes(path);
    return file.size() >= at + bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
}

TEST_F(ConvertTest, ExportWritesAnyKindThroughTheSaveAsDialogAndTheMoviePlaysOn) {
    ASSERT_NO_FATAL_FAILURE(OpenSiv());
    RefreshCommandStates(m_frame);
    ASSERT_FALSE(MenuEnabled(m_frame, ID_FILE_CONVERT));
    ASSERT_TRUE(MenuEnabled(m_frame, ID_FILE_EXPORT));
    const std::string target = (Movies() / "chosen.mkv").string();
    SaveAsAnswer answer(target);
    ASSERT_TRUE(Convert(answer, ID_FILE_EXPORT));
    EXPECT_EQ(answer.parent, m_frame);
    EXPECT_EQ(answer.proposedName, "OPENING.mkv");
    EXPECT_EQ(answer.filterNames, (std::vector<std::string>{"MKV (lossless) (*.mkv)", "MP4 (*.mp4)",
                                                            "WebM (*.webm)", "AVI (*.avi)"}));
    EXPECT_TRUE(answer.confirmsOverwrite);

    EXPECT_TRUE(m_errors.empty()) << m_errors[0];
    EXPECT_EQ(StatusText(m_frame, 0), "変換終了");
    EXPECT_TRUE(Painted("変換開始"));
    EXPECT_TRUE(Painted("100%"));
    EXPECT_TRUE(StartsWith(target, {0x1A, 0x45, 0xDF, 0xA3}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"OPENING.VDT", "chosen.mkv"}));

    EXPECT_EQ(m_frame->GetPlayer().State(), PlayState::Stopped);
    m_frame->ProcessCommandId(ID_FILE_PLAY);
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetPlayer().State() == PlayState::Playing; }));
    RefreshCommandStates(m_frame);
    EXPECT_FALSE(MenuEnabled(m_frame, ID_FILE_EXPORT));
}

TEST_F(ConvertTest, ExportGivesABareNameTheExtensionOfTheTypeChosen) {
    ASSERT_NO_FATAL_FAILURE(OpenSiv());
    struct Case {
        int type;
        const char* written;
    };
    for (const Case& c : {Case{1, "bare.mp4"}, Case{3, "bare.avi"}}) {
        SaveAsAnswer answer((Movies() / "bare").string(), c.type);
        ASSERT_TRUE(Convert(answer, ID_FILE_EXPORT));
        EXPECT_TRUE(m_errors.empty()) << m_errors[0];
        EXPECT_EQ(StatusText(m_frame, 0), "変換終了");
        ASSERT_TRUE(std::filesystem::exists(Movies() / c.written)) << c.written;
    }
    EXPECT_TRUE(StartsWith((Movies() / "bare.mp4").string(), {'f', 't', 'y', 'p'}, 4));
    EXPECT_TRUE(StartsWith((Movies() / "bare.avi").string(), {'R', 'I', 'F', 'F'}));
}

}  // namespace
}  // namespace pelmora::gui
