// Control of the clip worker: refused jobs, pause, resume, cancel and stop,
// a source cut short while the job runs, the normalised range list.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/clip/Mp4FileClip.h"
#include "tests/clipexport/ClipExportUtil.h"

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(ClipTimeVec, FirstRangesWithinTheFirstSecondAreMovedOrDropped) {
    struct Case {
        ClipTimeVec in, out;
        bool changed;
    } cases[] = {
        {{{300, 5000}}, {{0, 5000}}, true},
        {{{700, 5000}}, {{1000, 5000}}, true},
        {{{0, 5000}}, {{0, 5000}}, false},
        {{{100, 900}, {2000, 3000}}, {{2000, 3000}}, true},
        {{{100, 900}, {950, 999}}, {}, true},
        {{{1500, 3000}}, {{1500, 3000}}, false},
    };
    for (auto& c : cases) {
        ClipTimeVec v = c.in;
        EXPECT_EQ(CMp4FileClip::CheckClipTimeVec(&v), c.changed);
        EXPECT_EQ(v, c.out);
    }
    EXPECT_EQ(CMp4FileClip::FormatClipTimeVec({{0, 1000}, {2000, 3500}}), "0->1000,2000->3500,");
    const ClipTimeVec v = {{0, 1000}, {2000, 4000}};
    EXPECT_EQ(CMp4FileClip::GetProgress(v, 3000, 500), 16);
    EXPECT_EQ(CMp4FileClip::GetProgress(v, 3000, 1500), 33);
    EXPECT_EQ(CMp4FileClip::GetProgress(v, 3000, 4000), 99);
}

TEST(ClipRefusal, BadSourcesAndRangesAreRefused) {
    clipx::Sink sink;
    const std::string source = clipx::MainFixture();
    ASSERT_FALSE(source.empty());
    {
        CMp4FileClip clip(&sink);
        EXPECT_FALSE(clip.StartClipMp4File((clipx::Dir() + "/x.mp4").c_str(), {{0, 2000}}, 100)) << "not prepared";
    }
    // Not H.264/AAC: an MPEG-4 part 2 file, and an MP3 track.
    int rc = 0;
    const std::string mpeg4 = clipx::Dir() + "/mpeg4.mp4";
    clipx::Sh("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v mpeg4 '" + mpeg4 + "'",
              &rc);
    ASSERT_EQ(rc, 0);
    const std::string mp3 = clipx::Dir() + "/mp3.mp4";
    clipx::Sh("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i sine -t 2 "
              "-c:v libx264 -c:a libmp3lame '" + mp3 + "'", &rc);
    ASSERT_EQ(rc, 0);
    for (const std::string& bad : {mpeg4, mp3, clipx::Dir() + "/missing.mp4"}) {
        CMp4FileClip clip(&sink);
        EXPECT_FALSE(clip.PrepareMp4File(bad.c_str())) << bad;
        EXPECT_FALSE(clip.StartClipMp4File((clipx::Dir() + "/x.mp4").c_str(), {{0, 2000}}, 100)) << bad;
    }
    const ClipTimeVec badRanges[] = {
        {{3000, 5000}, {2000, 2500}},  // out of order
        {{1000, 5000}, {4000, 6000}},  // overlapping
        {{11000, 15000}},              // past the end
        {{20000, 25000}},
        {{4000, 4000}},                // empty
        {},
    };
    for (const auto& ranges : badRanges) {
        CMp4FileClip clip(&sink);
        ASSERT_TRUE(clip.PrepareMp4File(source.c_str()));
        EXPECT_FALSE(clip.StartClipMp4File((clipx::Dir() + "/x.mp4").c_str(), ranges, 100))
            << CMp4FileClip::FormatClipTimeVec(ranges);
    }
    CMp4FileClip clip(&sink);
    ASSERT_TRUE(clip.PrepareMp4File(source.c_str()));
    EXPECT_FALSE(clip.StartClipMp4File((clipx::Dir() + "/" + std::string(300, 'a') + ".mp4").c_str(), {{0, 2000}}, 100));
    EXPECT_FALSE(clip.StartClipMp4File((clipx::Dir() + "/x.mp4").c_str(), {{0, 2000}}, -5));
    EXPECT_FALSE(Exists(clipx::Dir() + "/x.mp4"));
    EXPECT_EQ(sink.starts(), 0);
}

// A job held by pause: nothing more is reported until it resumes, and then it
// ends normally.
TEST(ClipControl, PauseHoldsTheJobAndResumeFinishesIt) {
    clipx::Sink sink;
    CMp4FileClip clip(&sink);
    ASSERT_TRUE(clip.PrepareMp4File(clipx::MainFixture().c_str()));
    const std::string dest = clipx::Dir() + "/paused.mp4";
    clip.PauseClipMp4File();
    ASSERT_TRUE(clip.StartClipMp4File(dest.c_str(), {{1000, 11000}}, 100));
    // Paused from the start: set-up is reported, no progress, no end.
    ASSERT_TRUE(sink.WaitStart());
    EXPECT_FALSE(sink.WaitProgress(1, 1));  // a quiet spell of a second: no progress while paused
    EXPECT_EQ(sink.stops(), 0);
    EXPECT_TRUE(sink.progress().empty());
    clip.ResumeClipMp4File();
    ASSERT_TRUE(sink.WaitStop());
    EXPECT_EQ(sink.result(), CMp4FileClip::kClipOk);
    EXPECT_GT(sink.progress().size(), 0u);
    clip.StopClipMp4File();
    EXPECT_TRUE(Exists(dest));
    EXPECT_FALSE(Exists(dest + ".part"));
}

// Cancel, resume, stop (the editor's sequence) while paused ends at once,
// without a final report and without a file; a stop without cancel reports
// the job as stopped.
TEST(ClipControl, CancelAndStopEndTheJobWithoutAFile) {
    for (bool cancel : {true, false}) {
        clipx::Sink sink;
        CMp4FileClip clip(&sink);
        ASSERT_TRUE(clip.PrepareMp4File(clipx::MainFixture().c_str()));
        const std::string dest = clipx::Dir() + "/stopped.mp4";
        clip.PauseClipMp4File();
        ASSERT_TRUE(clip.StartClipMp4File(dest.c_str(), {{1000, 11000}}, 100));
        if (cancel) {
            clip.CancelClipMp4File();
            clip.ResumeClipMp4File();
        }
        clip.StopClipMp4File();  // joins the worker
        EXPECT_EQ(sink.stops(), cancel ? 0 : 1);
        if (!cancel) {
            EXPECT_EQ(sink.result(), CMp4FileClip::kClipStopped);
        }
        EXPECT_FALSE(Exists(dest));
        EXPECT_FALSE(Exists(dest + ".part"));
    }
}

// A destination that cannot be written ends the job with a failure.
TEST(ClipControl, UnwritableDestinationIsAFailure) {
    clipx::Sink sink;
    CMp4FileClip clip(&sink);
    ASSERT_TRUE(clip.PrepareMp4File(clipx::MainFixture().c_str()));
    const std::string dest = clipx::Dir() + "/no-such-folder/out.mp4";
    ASSERT_TRUE(clip.StartClipMp4File(dest.c_str(), {{1000, 3000}}, 100));
    ASSERT_TRUE(sink.WaitStop());
    EXPECT_EQ(sink.result(), CMp4FileClip::kClipWriteFailed);
    clip.StopClipMp4File();
    EXPECT_FALSE(Exists(dest));
}

// The source is cut short while the job is paused: the job fails and leaves
// no file, rather than a shorter "success".
TEST(ClipControl, SourceCutShortMidExportIsAFailure) {
    const std::string source = clipx::Dir() + "/short.mp4";
    int rc = 0;
    clipx::Sh("cp '" + clipx::MainFixture() + "' '" + source + "'", &rc);
    ASSERT_EQ(rc, 0);
    clipx::Sink sink;
    CMp4FileClip clip(&sink);
    ASSERT_TRUE(clip.PrepareMp4File(source.c_str()));
    const std::string dest = clipx::Dir() + "/cut.mp4";
    clip.PauseClipMp4File();
    ASSERT_TRUE(clip.StartClipMp4File(dest.c_str(), {{1000, 11500}}, 100));
    struct stat st;
    ASSERT_EQ(stat(source.c_str(), &st), 0);
    ASSERT_EQ(truncate(source.c_str(), st.st_size / 3), 0);
    clip.ResumeClipMp4File();
    ASSERT_TRUE(sink.WaitStop());
    EXPECT_EQ(sink.result(), CMp4FileClip::kClipSourceFailed);
    clip.StopClipMp4File();
    EXPECT_FALSE(Exists(dest));
}

// A source whose index is whole but whose media data was cut short before
// the job (a copy broken off, a full disk): the job names the source as the
// cause, for copied and for re-encoded pictures, and leaves no file.
TEST(ClipControl, SourceCutShortBeforeTheJobIsASourceFailure) {
    struct Case {
        const char* name;
        double keep;  // part of the file kept
        ClipTimeVec ranges;
        int volume;
    } cases[] = {
        {"copy_past_the_cut", 0.5, {{3600, 11000}}, 100},
        {"reencode_past_the_cut", 0.5, {{2500, 11000}}, 100},
        {"sound_reencoded_past_the_cut", 0.5, {{2500, 11000}}, 50},
        {"range_behind_the_cut", 0.4, {{8000, 11000}}, 100},
        {"range_start_just_behind_the_cut", 0.5, {{6500, 11000}}, 100},
        {"second_range_behind_the_cut", 0.4, {{1000, 2000}, {8000, 11000}}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = clipx::Dir() + "/cut-" + c.name + ".mp4";
        int rc = 0;
        clipx::Sh("cp '" + clipx::MainFixture() + "' '" + source + "'", &rc);
        ASSERT_EQ(rc, 0);
        struct stat st;
        ASSERT_EQ(stat(source.c_str(), &st), 0);
        ASSERT_EQ(truncate(source.c_str(), off_t(st.st_size * c.keep)), 0);
        clipx::Sink sink;
        CMp4FileClip clip(&sink);
        ASSERT_TRUE(clip.PrepareMp4File(source.c_str()));
        const std::string dest = clipx::Dir() + "/cut-" + c.name + "-out.mp4";
        ASSERT_TRUE(clip.StartClipMp4File(dest.c_str(), c.ranges, c.volume));
        ASSERT_TRUE(sink.WaitStop());
        clip.StopClipMp4File();
        EXPECT_EQ(sink.result(), CMp4FileClip::kClipSourceFailed);
        EXPECT_FALSE(Exists(dest));
    }
}

}  // namespace
