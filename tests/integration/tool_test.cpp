// pelmora-tool end to end: the program as users run it, on movies written by the fixture
// writers, checked against what the writers put in them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audio/adpcm.h"
#include "base/byte_order.h"
#include "fixtures/film_writer.h"
#include "fixtures/movie_writers.h"
#include "fixtures/temp_dir.h"
#include "video/display_transforms.h"
#include "video/picture_convert.h"

namespace pelmora {
namespace {

using namespace fixtures;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Tool : public ::testing::Test {
  protected:
    ToolRun Pelmora(const std::string& arguments) {
        const char* tool = std::getenv("PELMORA_TOOL");
        if (!tool) tool = "pelmora-tool";
        const auto out = dir.path() / "stdout.txt";
        const auto err = dir.path() / "stderr.txt";
        const std::string command =
            std::string(tool) + " " + arguments + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
    }
    std::string Movie(const WrittenMovie& written, const std::string& name) {
        return dir.Write(name, written.bytes);
    }
    TempDir dir;
};

TEST_F(Tool, InfoPrintsTheFileInformationTexts) {
    const auto path = Movie(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 300,
                                                                .vsyncsPerFrame = 2,
                                                                .soundFormat = kSiv22050Stereo,
                                                                .comment = "demo"}),
                            "a.vdt");
    const ToolRun run = Pelmora("info " + path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Image Size: 128x120\nFrames: 300\nFrame Rate: 30.000fps\nTime: 0'10.00\"\n"
              "Sample Rate: 22050Hz\nPCM Type: 16bit\nChannel: stereo\nComment: demo\n");
}

TEST_F(Tool, InfoOfASilentXvdMovie) {
    const auto path = Movie(WriteXvdMovie(XvdParams{.width = 64,
                                                    .height = 48,
                                                    .frameCount = 30,
                                                    .timeBase = 15,
                                                    .frameDuration = 1,
                                                    .rate = 0,
                                                    .comment = "x"}),
                            "b.xvd");
    const ToolRun run = Pelmora("info " + path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Image Size: 64x48\nFrames: 30\nFrame Rate: 15.000fps\nTime: 0'02.00\"\n"
              "Sample Rate: -----\nPCM Type: -----\nChannel: -----\nComment: x\n");
}

TEST_F(Tool, InfoPrintsAShiftJisCommentAsUtf8) {
    const auto path = Movie(
        WriteSivFamilyMovie(SivFamilyParams{.comment = "\x83\x65\x83\x58\x83\x67 \xC3\xDE\xD3"}),
        "sjis.vdt");
    const ToolRun run = Pelmora("info " + path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nComment: テスト ﾃﾞﾓ\n"), std::string::npos) << run.out;
}

TEST_F(Tool, AFileThatIsNoMovieFailsWithOneLine) {
    const auto path = dir.Write("no.vdt", MakeArbitraryBytes(500, 3));
    for (const std::string command : {"info ", "frames ", "audio "}) {
        const std::string extra = command == "info " ? "" : " " + (dir.path() / "out").string();
        const ToolRun run = Pelmora(command + path + extra);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// The one line of a refusal says why: the system's reason for a file that cannot be opened,
// "not a movie", or "damaged: " and the first check the header did not pass. Every command
// gives the same line.
TEST_F(Tool, ARefusalSaysWhy) {
    const WrittenMovie siv = WriteSivFamilyMovie(SivFamilyParams{.frameCount = 4});
    const std::vector<uint8_t> firstChunkCut(
        siv.bytes.begin(), siv.bytes.begin() + siv.expected.chunkOffsets[0] + 100);
    std::vector<uint8_t> filmTableCut = WriteFilmMovie({}).bytes;
    filmTableCut.resize(kFilmTableOffset + 20);
    const std::string fifo = (dir.path() / "fifo.vdt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, reason;
    } cases[] = {
        {(dir.path() / "missing.vdt").string(), "No such file or directory"},
        {dir.path().string(), "Is a directory"},
        {fifo, "not a regular file"},
        {dir.Write("empty.vdt", {}), "not a movie: the file is empty"},
        {dir.Write("noise.vdt", MakeArbitraryBytes(500, 3)), "not a movie"},
        {Movie(WriteSivFamilyMovie(SivFamilyParams{.vsyncsPerFrame = 50000000}), "long.vdt"),
         "damaged: its whole time does not fit the clock"},
        {dir.Write("chunk.vdt", firstChunkCut), "damaged: not one whole frame lies in the file"},
        {dir.Write("table.cpk", filmTableCut),
         "damaged: the sample table runs past the end of the file"},
    };
    for (const auto& c : cases) {
        for (const std::string command : {"info ", "frames ", "audio ", "thumbnail "}) {
            const std::string extra =
                command == "info " ? "" : " " + (dir.path() / "out.png").string();
            const ToolRun run = Pelmora(command + c.path + extra);
            EXPECT_EQ(run.exitCode, 1) << command << c.path;
            EXPECT_EQ(run.err, "pelmora-tool: " + c.path + ": " + c.reason + "\n") << command;
        }
    }
}

// A movie whose end is missing shows and plays the frames whose chunks are whole.
TEST_F(Tool, ACutMoviePlaysItsWholeFrames) {
    const WrittenMovie siv =
        WriteSivFamilyMovie(SivFamilyParams{.frameCount = 30, .soundFormat = kSiv22050Mono});
    // Frame 12's chunk loses its last byte.
    const int64_t cut = siv.expected.chunkOffsets[12] + siv.expected.chunkBytes - 1;
    const auto path = dir.Write("cut.vdt", {siv.bytes.begin(), siv.bytes.begin() + cut});
    const ToolRun info = Pelmora("info " + path);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("\nFrames: 12\nFrame Rate: 15.000fps\nTime: 0'00.80\"\n"),
              std::string::npos)
        << info.out;
    const auto out = dir.path() / "frames";
    const ToolRun frames = Pelmora("frames " + path + " " + out.string());
    EXPECT_EQ(frames.exitCode, 0) << frames.err;
    EXPECT_TRUE(std::filesystem::exists(out / "00011.bmp"));
    EXPECT_FALSE(std::filesystem::exists(out / "00012.bmp"));
}

TEST_F(Tool, UsageErrorsExitWithTwo) {
    const auto path = Movie(WriteSivFamilyMovie(SivFamilyParams{}), "a.vdt");
    const std::string out = (dir.path() / "out").string();
    for (const std::string& args : std::vector<std::string>{
             "", std::string("play ") + path, "info", "frames " + path,
             "frames " + path + " " + out + " --screen-bits 12",
             "frames " + path + " " + out + " --mode 8", "frames " + path + " " + out + " --mode",
             "audio " + path + " " + out + " --rate 8000",
             "audio " + path + " " + out + " --bits 24", "audio " + path + " " + out + " --loud",
             "thumbnail " + path, "thumbnail " + path + " " + out + " --size 0",
             "thumbnail " + path + " " + out + " --size 4097",
             "thumbnail " + path + " " + out + " --quiet", "-help", "--Help"}) {
        const ToolRun run = Pelmora(args);
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_FALSE(run.err.empty()) << args;
    }
}

// One file prints as it always did; several print a block each, headed by the path, and a file
// that fails spoils the exit code but not the others' blocks.
TEST_F(Tool, InfoOfSeveralFilesPrintsABlockPerFile) {
    const auto siv = Movie(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 30}), "a.vdt");
    const auto xvd = Movie(WriteXvdMovie(XvdParams{.width = 64,
                                                   .height = 48,
                                                   .frameCount = 30,
                                                   .timeBase = 15,
                                                   .frameDuration = 1,
                                                   .rate = 0,
                                                   .comment = "x"}),
                           "b.xvd");
    const auto broken = dir.Write("c.vdt", MakeArbitraryBytes(300, 9));
    const std::string sivBlock =
        "Image Size: 128x120\nFrames: 30\nFrame Rate: 15.000fps\nTime: 0'02.00\"\n"
        "Sample Rate: -----\nPCM Type: -----\nChannel: -----\nComment: pelmora test movie\n";
    const std::string xvdBlock =
        "Image Size: 64x48\nFrames: 30\nFrame Rate: 15.000fps\nTime: 0'02.00\"\n"
        "Sample Rate: -----\nPCM Type: -----\nChannel: -----\nComment: x\n";
    const struct {
        std::string files;
        int exitCode;
        std::string out;
        int errorLines;
    } cases[] = {
        {siv, 0, sivBlock, 0},
        {siv + " " + xvd, 0, siv + "\n" + sivBlock + "\n" + xvd + "\n" + xvdBlock, 0},
        {broken + " " + siv + " " + broken + " " + xvd, 1,
         siv + "\n" + sivBlock + "\n" + xvd + "\n" + xvdBlock, 2},
        {siv + " " + broken, 1, siv + "\n" + sivBlock, 1},
    };
    for (const auto& c : cases) {
        const ToolRun run = Pelmora("info " + c.files);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.files;
        EXPECT_EQ(run.out, c.out) << c.files;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.errorLines) << run.err;
        if (c.errorLines > 0) {
            EXPECT_NE(run.err.find(broken), std::string::npos) << run.err;
        }
    }
}

TEST_F(Tool, HelpAndVersionAnswerOnStdout) {
    for (const char* arguments : {"--help", "--version"}) {
        const ToolRun run = Pelmora(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
    EXPECT_EQ(Pelmora("--version").out, "pelmora-tool " PELMORA_VERSION "\n");
    const std::string help = Pelmora("--help").out;
    for (const char* command : {"info FILE...", "frames FILE", "audio FILE", "thumbnail FILE"}) {
        EXPECT_NE(help.find(command), std::string::npos) << command;
    }
}

// The pixel data of a BMP file the tool wrote, and its header fields.
struct Bmp {
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;
    std::vector<uint8_t> pixels;
};

Bmp ReadBmp(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path.string());
    Bmp bmp;
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return bmp;
    const uint32_t offset = GetLittleEndian32(&bytes[10]);
    bmp.width = static_cast<int32_t>(GetLittleEndian32(&bytes[18]));
    bmp.height = static_cast<int32_t>(GetLittleEndian32(&bytes[22]));
    bmp.bits = GetLittleEndian16(&bytes[28]);
    bmp.compression = GetLittleEndian32(&bytes[30]);
    if (bmp.compression == kBiBitfields) {
        for (int i = 0; i < 3; ++i) bmp.masks.push_back(GetLittleEndian32(&bytes[54 + 4 * i]));
    }
    if (offset <= bytes.size()) bmp.pixels.assign(bytes.begin() + offset, bytes.end());
    return bmp;
}

struct Screen {
    explicit Screen(int bits) {
        EXPECT_TRUE(screen.ProbeScreenFormat(DisplayFormatForBits(bits), notifier));
    }
    // Slot 0 as ConvertPicture makes it for a movie of `geometry`.
    std::vector<uint8_t> Convert(const PictureGeometry& geometry, const Picture& picture) const {
        std::vector<uint8_t> slot0(
            static_cast<size_t>(geometry.m_displayHeight * geometry.m_stride));
        std::vector<uint8_t> slot1(slot0.size());
        ConvertPicture(screen, geometry, picture.data(), slot0.data(), slot1.data());
        return slot0;
    }
    RecordingNotifier notifier;
    ScreenFormat screen;
};

PictureGeometry GeometryOf(const ExpectedMovie& expected, int screenBits) {
    PictureGeometry geometry;
    geometry.m_width = expected.width;
    geometry.m_height = expected.height;
    geometry.m_displayWidth = expected.displayWidth;
    geometry.m_displayHeight = expected.displayHeight;
    geometry.m_widen = expected.widen;
    geometry.m_stride = RowStride(screenBits == 15 ? 16 : screenBits, expected.displayWidth);
    return geometry;
}

TEST_F(Tool, FramesWritesEveryShownPictureInEveryScreenFormat) {
    const WrittenMovie movies[] = {
        WriteSivFamilyMovie(SivFamilyParams{.frameCount = 6, .soundFormat = kSiv22050Mono}),
        WriteSivFamilyMovie(SivFamilyParams{.kind = MovieKind::VPK, .frameCount = 5}),
        WriteXvdMovie(XvdParams{.width = 40,
                                .height = 24,
                                .widen = 1,
                                .frameCount = 5,
                                .coding = XvdPictureCoding::Run}),
        WriteXvdMovie(XvdParams{.width = 40,
                                .height = 24,
                                .frameCount = 4,
                                .coding = XvdPictureCoding::PerPixel,
                                .soundCode = 3}),
        WriteXvdMovie(XvdParams{.width = 36,
                                .height = 20,
                                .frameCount = 4,
                                .coding = XvdPictureCoding::Uncoded,
                                .soundCode = 4}),
    };
    for (int bits : {8, 15, 16, 24, 32}) {
        const Screen screen(bits);
        for (size_t m = 0; m < std::size(movies); ++m) {
            const ExpectedMovie& expected = movies[m].expected;
            const auto path = Movie(movies[m], "movie" + std::to_string(m));
            const auto out =
                dir.path() / ("frames" + std::to_string(bits) + "-" + std::to_string(m));
            const ToolRun run = Pelmora("frames " + path + " " + out.string() + " --screen-bits " +
                                        std::to_string(bits));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const PictureGeometry geometry = GeometryOf(expected, bits);
            const auto check = [&](const std::string& name, const Picture& picture) {
                const Bmp bmp = ReadBmp(out / name);
                EXPECT_EQ(bmp.width, geometry.m_displayWidth) << name;
                EXPECT_EQ(bmp.height, geometry.m_displayHeight) << name;
                EXPECT_EQ(bmp.bits, bits == 15 ? 16 : bits) << name;
                EXPECT_EQ(bmp.pixels, screen.Convert(geometry, picture))
                    << "movie " << m << " bits " << bits << " " << name;
            };
            check("header.bmp", expected.headerPicture);
            for (int32_t f = 0; f < expected.frameCount; ++f) {
                char name[16];
                std::snprintf(name, sizeof name, "%05d.bmp", f);
                check(name, expected.pictures[static_cast<size_t>(f)]);
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                                    std::filesystem::directory_iterator{}),
                      expected.frameCount + 1);
        }
    }
}

TEST_F(Tool, FramesOfSixteenBitScreensCarryTheirMasks) {
    const auto path = Movie(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 2}), "a.vdt");
    const struct {
        int bits;
        std::vector<uint32_t> masks;
    } cases[] = {{15, {0x7C00, 0x03E0, 0x001F}},
                 {16, {0xF800, 0x07E0, 0x001F}},
                 {32, {0xFF0000, 0x00FF00, 0x0000FF}},
                 {24, {}}};
    for (const auto& c : cases) {
        const auto out = dir.path() / ("m" + std::to_string(c.bits));
        ASSERT_EQ(Pelmora("frames " + path + " " + out.string() + " --screen-bits " +
                          std::to_string(c.bits))
                      .exitCode,
                  0);
        const Bmp bmp = ReadBmp(out / "00001.bmp");
        EXPECT_EQ(bmp.compression, c.masks.empty() ? kBiRgb : kBiBitfields);
        EXPECT_EQ(bmp.masks, c.masks);
    }
}

TEST_F(Tool, FramesInADisplayModeShowTheTransformedSlot) {
    const WrittenMovie written = WriteSivFamilyMovie(SivFamilyParams{.frameCount = 4});
    const auto path = Movie(written, "a.vdt");
    const auto out = dir.path() / "flipped";
    ASSERT_EQ(Pelmora("frames " + path + " " + out.string() + " --mode 2").exitCode, 0);
    const Screen screen(32);
    const PictureGeometry geometry = GeometryOf(written.expected, 32);
    // The start frame is shown as converted; every presented frame goes through the mode.
    EXPECT_EQ(ReadBmp(out / "00000.bmp").pixels,
              screen.Convert(geometry, written.expected.pictures[0]));
    for (int f = 1; f < 4; ++f) {
        const auto plain =
            screen.Convert(geometry, written.expected.pictures[static_cast<size_t>(f)]);
        std::vector<uint8_t> flipped(plain.size());
        FlipPictureHorizontal(geometry, 32, geometry.m_displayWidth, plain.data(), flipped.data());
        char name[16];
        std::snprintf(name, sizeof name, "%05d.bmp", f);
        EXPECT_EQ(ReadBmp(out / name).pixels, flipped) << name;
    }
}

// The sample data of a WAV file the tool wrote, with its format.
struct Wav {
    int channels = 0, rate = 0, bits = 0;
    std::vector<uint8_t> data;
};

Wav ReadWav(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    Wav wav;
    if (bytes.size() < 44) return wav;
    wav.channels = GetLittleEndian16(&bytes[22]);
    wav.rate = static_cast<int>(GetLittleEndian32(&bytes[24]));
    wav.bits = GetLittleEndian16(&bytes[34]);
    const uint32_t size = GetLittleEndian32(&bytes[40]);
    wav.data.assign(bytes.begin() + 44,
                    bytes.begin() + 44 + std::min<size_t>(size, bytes.size() - 44));
    return wav;
}

// Big-endian 16-bit samples as the wave output plays them: every `step`-th frame of each chunk
// (at most `framesPerChunk` of them), little-endian 16-bit or unsigned 8-bit.
std::vector<uint8_t> PlayedPcm(const ExpectedMovie& expected, int channels, int step, int bits,
                               int framesPerChunk) {
    std::vector<uint8_t> played;
    for (const auto& sound : expected.sounds) {
        const int frames = static_cast<int>(sound.size()) / (2 * channels);
        int written = 0;
        for (int f = 0; f < frames && written < framesPerChunk; f += step, ++written) {
            for (int c = 0; c < channels; ++c) {
                const uint8_t* sample = &sound[static_cast<size_t>((f * channels + c) * 2)];
                if (bits == 16) {
                    played.push_back(sample[1]);
                    played.push_back(sample[0]);
                } else {
                    played.push_back(static_cast<uint8_t>(sample[0] + 0x80));
                }
            }
        }
    }
    return played;
}

TEST_F(Tool, AudioWritesEveryQueuedByteInTheChosenFormat) {
    const WrittenMovie written =
        WriteSivFamilyMovie(SivFamilyParams{.frameCount = 20, .soundFormat = kSiv22050Stereo});
    const auto path = Movie(written, "a.vdt");
    const int framesPerChunk = 22050 * 4 / 60;
    const struct {
        std::string options;
        int rate, bits, step;
    } cases[] = {{"", 22050, 16, 1},
                 {"--rate 22050 --bits 8", 22050, 8, 1},
                 {"--rate 11025", 11025, 16, 2},
                 {"--rate 11025 --bits 8", 11025, 8, 2},
                 {"--system-rate", 22050, 16, 1}};
    for (const auto& c : cases) {
        const std::string wavPath = (dir.path() / "out.wav").string();
        const ToolRun run = Pelmora("audio " + path + " " + wavPath + " " + c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Wav wav = ReadWav(wavPath);
        EXPECT_EQ(wav.channels, 2) << c.options;
        EXPECT_EQ(wav.rate, c.rate) << c.options;
        EXPECT_EQ(wav.bits, c.bits) << c.options;
        EXPECT_EQ(wav.data, PlayedPcm(written.expected, 2, c.step, c.bits, framesPerChunk / c.step))
            << c.options;
    }
}

TEST_F(Tool, AudioOfXvdChunksTakesOnlyEachChunksOwnSound) {
    const WrittenMovie written =
        WriteXvdMovie(XvdParams{.width = 16,
                                .height = 8,
                                .frameCount = 6,
                                .soundCode = 2,
                                .channels = 1,
                                .rate = 22050,
                                .audioChunkBytes = 1600,
                                .soundSizes = {1470, 1200, 1600, 2, 1000, 1470}});
    const auto path = Movie(written, "a.xvd");
    const std::string wavPath = (dir.path() / "out.wav").string();
    ASSERT_EQ(Pelmora("audio " + path + " " + wavPath + " --rate 22050").exitCode, 0);
    EXPECT_EQ(ReadWav(wavPath).data, PlayedPcm(written.expected, 1, 1, 16, 1 << 20));
}

TEST_F(Tool, AudioOfAdpcmDecodesAcrossChunks) {
    const WrittenMovie written =
        WriteSivFamilyMovie(SivFamilyParams{.frameCount = 8, .soundFormat = kSiv15600Adpcm});
    const auto path = Movie(written, "a.vdt");
    const std::string wavPath = (dir.path() / "out.wav").string();
    // 15600 Hz plays at 22050 Hz with the 44100 Hz setting: decoded, then up-sampled.
    ASSERT_EQ(Pelmora("audio " + path + " " + wavPath + " --rate 44100").exitCode, 0);
    const Wav wav = ReadWav(wavPath);
    EXPECT_EQ(wav.rate, 22050);

    AdpcmDecoder decoder;
    decoder.BuildAdpcm49Table();
    decoder.Reset();
    const RateParams rates{15600, 22050, 1};
    const int chunkBytes = static_cast<int>(written.expected.sounds[0].size());
    const int bufferBytes = (chunkBytes * 4 / 2) * 22050 / 15600 * 2;
    std::vector<uint8_t> expected, scratch(static_cast<size_t>(chunkBytes * 4));
    for (const auto& sound : written.expected.sounds) {
        std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes + 16));
        decoder.DecodeAdpcmChunk(rates, 16, static_cast<int64_t>(sound.size()), sound.data(),
                                 buffer.data(), static_cast<int64_t>(buffer.size()), scratch.data(),
                                 static_cast<int64_t>(scratch.size()), bufferBytes / 2);
        expected.insert(expected.end(), buffer.begin(), buffer.begin() + bufferBytes);
    }
    EXPECT_EQ(wav.data, expected);
}

TEST_F(Tool, AudioOfASilentMovieHasNoSamples) {
    const auto path = Movie(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 3}), "a.vdt");
    const std::string wavPath = (dir.path() / "out.wav").string();
    ASSERT_EQ(Pelmora("audio " + path + " " + wavPath).exitCode, 0);
    const auto bytes = ReadFileBytes(wavPath);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(GetLittleEndian32(&bytes[40]), 0u);
}

TEST_F(Tool, AudioThatCannotBeWrittenSaysSoAndLeavesNoFile) {
    const auto path =
        Movie(WriteSivFamilyMovie(SivFamilyParams{.frameCount = 4, .soundFormat = kSiv22050Mono}),
              "a.vdt");
    const auto wavPath = dir.path() / "missing" / "out.wav";
    const ToolRun run = Pelmora("audio " + path + " " + wavPath.string() + " --quiet");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "pelmora-tool: cannot write " + wavPath.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(wavPath.parent_path()));
}

}  // namespace
}  // namespace pelmora
