// Bit reader, start-code scanner and parameter-set parser, checked against
// hand-made bit strings and against ffmpeg's trace_headers view of x264
// streams in many configurations.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/clip/SpsPpsParser.h"
#include "app/clip/X264Enc.h"
#include "tests/codec/CodecTestUtil.h"

using namespace codectest;

namespace {

// Makes a descriptor to open a reader from. It points into the vector, which must therefore
// outlive it and not grow. The bit total is left at 0, since bit_reader_open works it out. The
// last member is the offset within the current byte, so bitPos 11 gives 3.
NalBitReader Describe(std::vector<uint8_t>& bytes, int bitPos = 0) {
    return NalBitReader{bytes.data(), static_cast<int32_t>(bytes.size()), bitPos, 0, bitPos & 7};
}

// Packs a string of '0'/'1' (other characters ignored) into bytes, padding
// with zero bits.
std::vector<uint8_t> Bits(const std::string& s) {
    // Spaces may group the digits by syntax element, since n counts just the digits. "1 010 011"
    // packs to 10100110, or 0xA6, with one padding bit at the end.
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : s) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        // The first digit goes to the top bit of the byte, the order in which H.264 is read.
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Closes the reader when the scope ends, also when an ASSERT leaves the test early. It must not be
// copied, as both copies would close the same reader.
struct ReaderPtr {
    NalBitReader* r;
    explicit ReaderPtr(NalBitReader* reader) : r(reader) {}
    ~ReaderPtr() { bit_reader_close(r); }
};

}  // namespace

// bit_reader_open drops a 3 that follows two zero bytes, which an encoder inserts so that payload
// cannot look like a start code. A 3 after a single zero stays, as does a second 3 right after a
// dropped one. The zero count starts afresh after each removal, and empty input still opens a
// reader, of size 0.
TEST(NalBitReader, EmulationPreventionRemoval) {
    struct Case {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 0, 3, 3}, {0, 0, 3}},
        {{0, 3}, {0, 3}},
        {{0, 0, 3, 0, 0, 3, 0}, {0, 0, 0, 0, 0}},
        {{}, {}},
    };
    for (auto& c : cases) {
        NalBitReader src = Describe(c.in);
        ReaderPtr r(bit_reader_open(&src));
        ASSERT_NE(r.r, nullptr);
        EXPECT_EQ(r.r->size, int(c.out.size()));
        // The bit total is taken after the removal, so reads end with the real payload: four bytes
        // in, three out, 24 bits.
        EXPECT_EQ(r.r->total_bit, int(c.out.size() * 8));
        EXPECT_EQ(std::vector<uint8_t>(r.r->data, r.r->data + r.r->size), c.out);
    }
    // The capture has to start before the call, since the message is written to stderr during it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(bit_reader_open(nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[err]: NULL ptr\n"), std::string::npos);
}

TEST(NalBitReader, FixedWidthReadsAndTheEnd) {
    std::vector<uint8_t> bytes = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56};
    NalBitReader src = Describe(bytes);
    ReaderPtr r(bit_reader_open(&src));
    // A read of zero bits gives 0 and leaves the position alone.
    EXPECT_EQ(read_bits(r.r, 0), 0);
    EXPECT_EQ(r.r->bit_pos, 0);
    EXPECT_EQ(read_bits(r.r, 3), 0x5);  // 101
    EXPECT_EQ(r.r->bit_offset, 3);
    // 32 bits from offset 3 span five bytes and note it at debug level.
    testing::internal::CaptureStderr();
    // The bits after the first three are 00101 00001111 11110000 00010010 001, regrouped as 28 7F
    // 80 91. The result is cast because a signed int is returned, and a set top bit would make it
    // negative.
    EXPECT_EQ(uint32_t(read_bits(r.r, 32)), 0x287F8091u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[dbg]: 12(ptr->bit_pos(:3) + n(:32)) > ptr->total_bit(:48)!!! "), std::string::npos);
    EXPECT_NE(log.find("[dbg]: 0xa5 0xf 0xf0 0x12"), std::string::npos);
    EXPECT_EQ(r.r->bit_pos, 35);
    // More than remain: the rest, right-aligned; then 0 without moving.
    EXPECT_EQ(read_bits(r.r, 40), 0x3456 & 0x1FFF);
    EXPECT_EQ(r.r->bit_pos, 48);
    // Reads at the end give 0, the same as real zero bits. A caller who needs to know the
    // difference has to compare bit_pos with total_bit.
    EXPECT_EQ(read_bits(r.r, 8), 0);
    EXPECT_EQ(read_bit(r.r), 0);
    EXPECT_EQ(r.r->bit_pos, 48);
    EXPECT_EQ(read_ue(r.r), 0);
    EXPECT_EQ(r.r->bit_pos, 48);

    testing::internal::CaptureStderr();
    // A null reader gives -1 and a message on stderr, unlike the end of the data, which gives 0
    // here.
    EXPECT_EQ(read_bit(nullptr), -1);
    EXPECT_EQ(read_bits(nullptr, 3), -1);
    EXPECT_EQ(more_rbsp_data(nullptr), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[err]: NULL pointer\n"), std::string::npos);
    EXPECT_NE(err.find("[err]: NULL pointer, err\n"), std::string::npos);
    EXPECT_NE(err.find("SpsPpsParser.cpp\" line "), std::string::npos);
}

// An Exp-Golomb code is n zeros, a one and n more bits, worth 2^n - 1 plus those bits: 00111 gives
// 3 + 3 = 6. The signed form maps 1, 2, 3 to 1, -1, 2, so 00100, which is 3 unsigned, reads as 2.
TEST(NalBitReader, ExpGolombCodes) {
    struct Case {
        const char* bits;
        std::vector<int> ue, se;
    } cases[] = {
        {"1 010 011 00111", {0, 1, 2, 6}, {}},
        {"010 011 00100", {}, {1, -1, 2}},
        {"0000000000000000000000000000000 1 0000000000000000000000000000001", {int(0x80000000u)}, {}},
        // 33 leading zeros: no 32-bit value; the bits are consumed.
        {"000000000000000000000000000000000 1 000000000000000000000000000000000 1", {-1, 0}, {}},
        // A zero run that reaches the end stops there.
        {"0000", {255}, {}},
    };
    // The 31-zero code gives 2^31, which comes back as a negative int. In the 33-zero row the
    // whole code is consumed, so the following 1 still reads as 0. The digits 0000 are padded to a
    // byte of eight zeros, which gives 2^8 - 1 = 255.
    for (auto& c : cases) {
        std::vector<uint8_t> bytes = Bits(c.bits);
        NalBitReader src = Describe(bytes);
        ReaderPtr r(bit_reader_open(&src));
        for (int v : c.ue) EXPECT_EQ(read_ue(r.r), v) << c.bits;
        for (int v : c.se) EXPECT_EQ(read_se(r.r), v) << c.bits;
        // However long a zero run claims its value to be, the position must not pass the end of
        // the data.
        EXPECT_LE(r.r->bit_pos, r.r->total_bit);
    }
}

// The question is whether a 1 lies behind the current bit. If none does, the current bit is taken
// as the stop bit or trailing padding, and the parameter set has no more fields. parse_pps relies
// on this to find its optional tail.
TEST(NalBitReader, MoreRbspData) {
    struct Case {
        const char* bits;
        int pos, expected;
    } cases[] = {
        {"1010 1000", 2, 1},   // a 1 behind the reader's bit
        {"1011 0000", 3, 0},   // on the stop bit, zeros behind it
        {"1011 0000", 7, 0},   // on the last bit
        {"1011 0000", 8, 0},   // past it
        {"0000 0001", 0, 1},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> bytes = Bits(c.bits);
        // The opened reader takes over the start position from the descriptor, so no bits have to
        // be read to get there.
        NalBitReader src = Describe(bytes, c.pos);
        ReaderPtr r(bit_reader_open(&src));
        EXPECT_EQ(more_rbsp_data(r.r), c.expected) << c.bits << " @" << c.pos;
        // The check is a mere look ahead: the fields after it must still be read from the same
        // place.
        EXPECT_EQ(r.r->bit_pos, c.pos);
    }
}

// Each group of four bytes is reversed, and a short last group is treated as a full one: the ninth
// byte lands at index 11. The destination therefore needs the length rounded up to a multiple of
// four, here 12.
TEST(ParserHelpers, SwapWordBytesAndBoundedStrlen) {
    const uint8_t in[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint8_t out[12] = {0};
    swap_word_bytes(out, in, 9);
    const uint8_t expected[12] = {4, 3, 2, 1, 8, 7, 6, 5, 0, 0, 0, 9};
    EXPECT_EQ(0, memcmp(out, expected, 12));
    const uint8_t a[] = {0, 0x41, 0x42}, b[] = {0x41, 0x42, 0x43};
    // The count ends at a zero byte or at the limit, so an array without a terminator gives the
    // limit itself.
    EXPECT_EQ(bounded_strlen(a, 3), 0u);
    EXPECT_EQ(bounded_strlen(b, 3), 3u);
}

TEST(StartCodeScan, FindsParameterSetsAndSlice) {
    const std::vector<uint8_t> stream = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E,    // SPS @0
                                         0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80,    // PPS @8
                                         0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80,    // SEI @16
                                         0, 0, 0, 1, 0x65, 0x88, 0x84};         // IDR header @28
    StartCodeScan scan{};
    // The return value is the index of the slice's NAL header byte, not of its start code, which
    // begins four bytes earlier at 24.
    EXPECT_EQ(scan_parameter_sets(&scan, stream.data(), int(stream.size())), 28);
    EXPECT_EQ(scan.sps_offset, 0);
    EXPECT_EQ(scan.sps_size, 8);
    EXPECT_EQ(scan.pps_offset, 8);
    // The PPS range runs from its start code up to the slice header byte, 28 - 8 = 20, so it takes
    // in the SEI unit and the slice's start code too. The SPS range ends where the PPS start code
    // begins.
    EXPECT_EQ(scan.pps_size, 20);
    EXPECT_EQ(scan.found, 1);
    EXPECT_EQ(scan.position, 28);
    EXPECT_EQ(scan.state, 7u);

    // Three-byte start codes give the place where their own code begins.
    const std::vector<uint8_t> short3 = {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65};
    StartCodeScan s3{};
    // The slice header is at 13 and the PPS start code at 5, hence a size of 8. The SPS runs from
    // 0 to 5.
    EXPECT_EQ(scan_parameter_sets(&s3, short3.data(), int(short3.size())), 13);
    EXPECT_EQ(s3.sps_offset, 0);
    EXPECT_EQ(s3.sps_size, 5);
    EXPECT_EQ(s3.pps_offset, 5);
    EXPECT_EQ(s3.pps_size, 8);
}

TEST(StartCodeScan, SliceBeforeParameterSetsAndNoSlice) {
    const std::vector<uint8_t> early = {0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x67, 0x42,
                                        0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x41, 0x9A};
    StartCodeScan scan{};
    // The IDR slice at 4 does not end the scan, since no parameter sets have been seen yet. The
    // later one at 22 does, and its byte 0x41 is type 1, so a slice that is not an IDR counts too.
    EXPECT_EQ(scan_parameter_sets(&scan, early.data(), int(early.size())), 22);
    EXPECT_EQ(scan.sps_offset, 6);

    // No slice: -100, and the state of the last byte carries into the next call.
    const std::vector<uint8_t> head = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0};
    const std::vector<uint8_t> tail = {0, 1, 0x65, 0x88};
    // The same struct goes through both calls, because the start code is cut in the middle: two
    // zeros end the first buffer, and a zero and a one open the second.
    StartCodeScan split{};
    EXPECT_EQ(scan_parameter_sets(&split, head.data(), int(head.size())), -100);
    EXPECT_EQ(split.found, 0);
    EXPECT_EQ(split.state, 1u);
    // The result counts from the start of the buffer passed in this call, not from the start of
    // the whole stream.
    EXPECT_EQ(scan_parameter_sets(&split, tail.data(), int(tail.size())), 2);
    EXPECT_EQ(split.found, 1);

    StartCodeScan none{};
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_EQ(scan_parameter_sets(&none, junk, 3), -100);
    // A null buffer with length 0 is accepted and reported like data without a slice.
    EXPECT_EQ(scan_parameter_sets(&none, nullptr, 0), -100);
    none.state = 99;  // out of range: starts looking for a zero byte
    EXPECT_EQ(scan_parameter_sets(&none, junk, 3), -100);
    EXPECT_EQ(none.state, 7u);
}

// Each bit group spells out one or more syntax elements, so a field added to or removed from
// parse_sps shifts all later values and fails here.
TEST(SpsParser, HandMadeRecords) {
    // profile 66: straight from the id to log2_max_frame_num; POC type 2;
    // 1280x720; VUI timing 1/50.
    std::string bits = "01000010 0000 0000 00011111 1";  // profile, flags, level 31, id ue 0
    bits += " 1 011 1 1";                                    // frame_num 0, poc 2, refs 0, gaps 1
    // 0000001010000 is 63 + 16 = 79 and 00000101101 is 31 + 13 = 44. Sizes are stored in 16-pixel
    // macroblocks less one: 80 * 16 = 1280 and 45 * 16 = 720.
    bits += " 0000001010000 00000101101";                   // 79, 44
    bits += " 1 1 0 1";                                      // frame_mbs 1, direct 1, crop 0, vui 1
    bits += " 0 0 0 0 1";                                    // no aspect/overscan/signal/chroma; timing
    bits += " 00000000000000000000000000000001 00000000000000000000000000110010 1";
    bits += " 0 0 0 0 1";                                    // no hrd, pic_struct 0, restriction 0, stop
    std::vector<uint8_t> bytes = Bits("01100111" + bits);
    // The first byte, 01100111, is the NAL header. Parsing starts at bit 8, just behind it.
    NalBitReader src = Describe(bytes, 8);
    // The record is not initialised here, so the zeros expected below have to be set by parse_sps.
    SpsRecord sps;
    ASSERT_EQ(parse_sps(&src, &sps), 0);
    EXPECT_EQ(sps.profile_idc, 66);
    EXPECT_EQ(sps.level_idc, 31);
    // Profile 66 does not carry this field, so 0 means that it was not read, not that the video is
    // monochrome.
    EXPECT_EQ(sps.chroma_format_idc, 0);
    EXPECT_EQ(sps.pic_order_cnt_type, 2);
    EXPECT_EQ(sps.gaps_in_frame_num_value_allowed_flag, 1);
    EXPECT_EQ(sps_width(&sps), 1280);
    EXPECT_EQ(sps_height(&sps), 720);
    EXPECT_EQ(sps.vui.time_scale, 50);
    EXPECT_EQ(src.bit_pos, 8);  // the caller's record is not moved
    float rate = 0;
    EXPECT_EQ(sps_frame_rate(&rate, &sps), 3);
    EXPECT_FLOAT_EQ(rate, 50.0f);
    // With frames that may be coded as fields, the same timing gives half the rate, 50 / 2 = 25,
    // and the same map units twice the height, 45 * 16 * 2 = 1440. The returned code stays 3, as
    // it stands for the value before halving.
    sps.frame_mbs_only_flag = 0;
    EXPECT_EQ(sps_frame_rate(&rate, &sps), 3);
    EXPECT_FLOAT_EQ(rate, 25.0f);
    EXPECT_EQ(sps_height(&sps), 1440);

    testing::internal::CaptureStderr();
    // The line count below covers both dump calls together. A field added to the dump changes it.
    dump_sps(&sps);
    dump_sps(nullptr);
    const std::string dump = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (char c : dump) lines += c == '\n';
    EXPECT_EQ(lines, 29u);
    EXPECT_NE(dump.find("[dbg]: profile_idc: 66\n"), std::string::npos);
    EXPECT_NE(dump.find("[dbg]: vui_parameters_present_flag: 1\n"), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_sps(nullptr, &sps), -1);
    EXPECT_EQ(parse_pps(&src, nullptr), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[err]: ERR null pointer\n\n"), std::string::npos);
    EXPECT_NE(err.find("[err]: NULL pointer\n\n"), std::string::npos);
}

TEST(SpsParser, ScalingListsCountsAndDefaults) {
    // profile 100, chroma 3: separate-plane flag and 12 list flags; list 0's
    // first delta makes next 0 (use default, all 8); POC type 1 with 20
    // offsets (16 kept, the rest read past).
    std::string bits = "01100100 0000 0000 00101000 1";  // profile 100, level 40, id 0
    // 00100 is 4 - 1 = 3. Chroma format 3 is the case in which the plane flag is present and 12
    // scaling lists are signalled instead of 8, so the flags below must number 12.
    bits += " 00100 0 1 1 0 1";                          // chroma 3, separate 0, depths 0,0, bypass 0, matrix 1
    // The code 000010001 is 15 + 1 = 16, as a signed value -8. Lists start from 8, so the next
    // scale is 8 - 8 = 0, and a 0 at the first entry asks for the default list.
    bits += " 1 000010001";                              // list 0 present, delta -8 -> next 0
    bits += " 0 0 0 0 0 0 0 0 0 0 0";                    // the other 11 lists absent
    bits += " 1 010 1 00101 011 000010101";              // frame_num 0, poc 1, always0 1, -2, 1, 20
    // All 20 offsets must be read although the record keeps 16. If reading stopped at 16, the next
    // offset's bits would be taken for num_ref_frames.
    for (int i = 0; i < 20; ++i) bits += " 010";         // offsets +1
    bits += " 011 0 1 1 1 1 0 0 1";                      // refs 2, gaps 0, 0, 0, fmo 1, direct 1, crop 0, vui 0, stop
    std::vector<uint8_t> bytes = Bits("01100111" + bits);
    NalBitReader src = Describe(bytes, 8);
    SpsRecord sps;
    ASSERT_EQ(parse_sps(&src, &sps), 0);
    EXPECT_EQ(sps.chroma_format_idc, 3);
    EXPECT_EQ(sps.seq_scaling_list_present_flag[0], 1);
    EXPECT_EQ(sps.UseDefaultScalingMatrix4x4Flag[0], 1);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(sps.ScalingList4x4[0][j], 8);
    EXPECT_EQ(sps.pic_order_cnt_type, 1);
    EXPECT_EQ(sps.offset_for_non_ref_pic, -2);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 20);
    EXPECT_EQ(sps.offset_for_ref_frame[15], 1);
    EXPECT_EQ(sps.num_ref_frames, 2);  // read from the right place behind the 20
    EXPECT_EQ(sps.frame_mbs_only_flag, 1);
    EXPECT_EQ(sps.direct_8x8_inference_flag, 1);
}

// The code is picked from time_scale divided by num_units_in_tick. Close neighbours must stay
// apart: 60000/1001 is 59.94 and gives 4, while 60 gives 5. A quotient without an entry, such as
// 18, gives 0, and so does a tick of 0, which cannot be divided by.
TEST(SpsParser, FrameRateTable) {
    struct Case {
        uint32_t tick, scale;
        int code;
    } cases[] = {
        {1, 46, 1}, {1, 48, 2}, {1, 50, 3}, {1001, 60000, 4}, {1, 60, 5}, {1, 100, 6}, {1001, 120000, 7},
        {1, 120, 8}, {1, 12, 10}, {1, 16, 11}, {1, 24, 12}, {1, 30, 13}, {1, 20, 14}, {1, 18, 0},
        {0, 50, 0},
    };
    for (auto& c : cases) {
        SpsRecord sps{};
        // Set so that the rate is not halved for field coding.
        sps.frame_mbs_only_flag = 1;
        sps.vui.timing_info_present_flag = 1;
        sps.vui.num_units_in_tick = int32_t(c.tick);
        sps.vui.time_scale = int32_t(c.scale);
        float rate = -1;
        EXPECT_EQ(sps_frame_rate(&rate, &sps), c.code) << c.scale << "/" << c.tick;
    }
    SpsRecord none{};
    float untouched = -1;
    // Without the timing flag the output is not written, so a caller has to check the code before
    // using the rate.
    EXPECT_EQ(sps_frame_rate(&untouched, &none), 0);
    EXPECT_EQ(untouched, -1);
}

TEST(PpsParser, EndsAtStopBitOrReadsTheTail) {
    // id 0, sps 0, cabac 1, order 0, groups 0, l0 0, l1 0, wp 0, bipred 00,
    // qp 0, qs 0, cqo 0, deblock 1, intra 0, redundant 0, then stop bit.
    const std::string head = "1 1 1 0 1 1 1 0 00 1 1 1 1 0 0";
    // After the NAL header and the 16 bits of head, the reader stands on the stop bit with zeros
    // behind it. The optional fields are then absent, and the record holds 0 for them.
    std::vector<uint8_t> shortPps = Bits("01101000" + head + " 1");
    NalBitReader a = Describe(shortPps, 8);
    PpsRecord pps;
    ASSERT_EQ(parse_pps(&a, &pps), 0);
    EXPECT_EQ(pps.entropy_coding_mode_flag, 1);
    EXPECT_EQ(pps.deblocking_filter_control_present_flag, 1);
    EXPECT_EQ(pps.transform_8x8_mode_flag, 0);
    EXPECT_EQ(pps.second_chroma_qp_index_offset, 0);

    std::vector<uint8_t> longPps = Bits("01101000" + head + " 1 0 00101 1");  // 8x8 1, matrix 0, -2, stop
    NalBitReader b = Describe(longPps, 8);
    // The same record is used again, so values from the earlier parse must not show through. The
    // tail reads 1, 0 and 00101, which is 4 unsigned and -2 signed.
    ASSERT_EQ(parse_pps(&b, &pps), 0);
    EXPECT_EQ(pps.transform_8x8_mode_flag, 1);
    EXPECT_EQ(pps.second_chroma_qp_index_offset, -2);

    // Slice-group map type 6 with far more units than the record holds.
    std::string groups = "1 1 0 0 011 00111 0000000001000000000";  // groups-1 = 2, type 6, 511 units-1
    for (int i = 0; i < 512; ++i) groups += " 10";
    // substr(10) skips the digits of the first five fields, which groups already supplies, and
    // goes on from the l0 count. If the 512 ids were not all read past, the fields after them
    // would be read from the wrong place.
    std::vector<uint8_t> mapped = Bits("01101000" + groups + " " + head.substr(10) + " 1");
    NalBitReader c = Describe(mapped, 8);
    ASSERT_EQ(parse_pps(&c, &pps), 0);
    EXPECT_EQ(pps.slice_group_map_type, 6);
    EXPECT_EQ(pps.pic_size_in_map_units_minus1, 511);
    // Entry 31 must still hold its id of 10, binary for 2, even though many more ids follow than
    // are stored.
    EXPECT_EQ(pps.slice_group_id[31], 2);
}

TEST(SpsParser, GarbageNeverReadsPastTheEnd) {
    // Hostile bytes of all lengths: every parse ends with a result, and the
    // record stays within bounds (checked by the address sanitizer build).
    uint32_t seed = 12345;
    // The generator runs on across the lengths, so each length gets other bytes, yet each run of
    // the test sees the same ones.
    for (int len = 0; len < 300; ++len) {
        std::vector<uint8_t> bytes(len);
        for (auto& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        // Byte 1 is the profile, just behind the NAL header. 0x64 is 100, which leads into the
        // chroma and scaling list fields that random bytes would seldom reach.
        if (len > 1 && len % 3 == 0) bytes[1] = 0x64;  // profile 100 path
        // An empty input has no header byte to skip, so its position starts at 0 and not beyond
        // the end.
        NalBitReader src = Describe(bytes, len ? 8 : 0);
        SpsRecord sps;
        PpsRecord pps;
        // The parsers return 0 even for nonsense, because reads past the end give values instead
        // of errors. A result of 0 therefore does not show that the fields make sense.
        EXPECT_EQ(parse_sps(&src, &sps), 0);
        EXPECT_EQ(parse_pps(&src, &pps), 0);
        StartCodeScan scan{};
        scan_parameter_sets(&scan, bytes.data(), len);
        EXPECT_LE(scan.position, len + 1);
    }
    std::vector<uint8_t> zeros(64, 0);  // endless zero runs
    // Of the 64 bytes, 504 zero bits remain behind the header. A reader that searched for the
    // closing 1 without a limit would run out of the buffer.
    NalBitReader z = Describe(zeros, 8);
    SpsRecord sps;
    EXPECT_EQ(parse_sps(&z, &sps), 0);
}

namespace {

// The first SPS and PPS of ffmpeg's trace_headers view: name -> value.
struct Trace {
    // A name that ffmpeg did not print is missing from the map, and the comparison then takes it
    // as 0.
    std::map<std::string, long long> sps, pps;
};

// Runs the stream through the filter without encoding it again and reads the log, which ffmpeg
// writes to stderr, hence the 2>&1. The section pointer selects the map that receives the values,
// and is null while the lines belong to anything else.
Trace TraceHeaders(const std::string& file) {
    Trace t;
    std::istringstream in(Shell("ffmpeg -hide_banner -i '" + file + "' -c copy -bsf:v trace_headers -f null - 2>&1"));
    std::string line;
    std::map<std::string, long long>* section = nullptr;
    int spsSeen = 0, ppsSeen = 0;
    while (std::getline(in, line)) {
        const size_t at = line.find("] ");
        if (line.rfind("[trace_headers", 0) != 0 || at == std::string::npos) continue;
        const std::string rest = line.substr(at + 2);
        if (rest == "Sequence Parameter Set") {
            // Later copies of the same set are passed over, so the map is not overwritten by a
            // repeated one.
            section = ++spsSeen == 1 ? &t.sps : nullptr;
            continue;
        }
        if (rest == "Picture Parameter Set") {
            section = ++ppsSeen == 1 ? &t.pps : nullptr;
            continue;
        }
        std::istringstream fields(rest);
        std::string pos, name, bits, eq;
        long long value;
        // A value line has the form position, name, bits, equals sign, value. Anything else fails
        // to split this way.
        if (!(fields >> pos >> name >> bits >> eq >> value) || eq != "=") {
            // A line that does not begin with a digit is the heading of another unit, such as a
            // slice, and ends the section. Without this, its values would land in the map of the
            // last parameter set.
            if (rest.find(' ') == std::string::npos || !isdigit(rest[0])) section = nullptr;
            continue;
        }
        if (section) (*section)[name] = value;
    }
    return t;
}

// Pairs each name as ffmpeg prints it with the record's member, whose name may differ:
// max_num_ref_frames is held in num_ref_frames. The two timing values are cast to unsigned first,
// since a value of 2^31 or more would otherwise turn negative when widened.
std::vector<std::pair<std::string, long long>> Fields(const SpsRecord& s) {
    const VuiRecord& v = s.vui;
    std::vector<std::pair<std::string, long long>> f = {
        {"profile_idc", s.profile_idc}, {"constraint_set0_flag", s.constraint_set0_flag},
        {"constraint_set1_flag", s.constraint_set1_flag}, {"constraint_set2_flag", s.constraint_set2_flag},
        {"constraint_set3_flag", s.constraint_set3_flag}, {"level_idc", s.level_idc},
        {"seq_parameter_set_id", s.seq_parameter_set_id}, {"chroma_format_idc", s.chroma_format_idc},
        {"separate_colour_plane_flag", s.separate_colour_plane_flag},
        {"bit_depth_luma_minus8", s.bit_depth_luma_minus8}, {"bit_depth_chroma_minus8", s.bit_depth_chroma_minus8},
        {"qpprime_y_zero_transform_bypass_flag", s.qpprime_y_zero_transform_bypass_flag},
        {"seq_scaling_matrix_present_flag", s.seq_scaling_matrix_present_flag},
        {"log2_max_frame_num_minus4", s.log2_max_frame_num_minus4}, {"pic_order_cnt_type", s.pic_order_cnt_type},
        {"log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4},
        {"max_num_ref_frames", s.num_ref_frames},
        {"gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag},
        {"pic_width_in_mbs_minus1", s.pic_width_in_mbs_minus1},
        {"pic_height_in_map_units_minus1", s.pic_height_in_map_units_minus1},
        {"frame_mbs_only_flag", s.frame_mbs_only_flag}, {"mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag},
        {"direct_8x8_inference_flag", s.direct_8x8_inference_flag}, {"frame_cropping_flag", s.frame_cropping_flag},
        {"frame_crop_left_offset", s.frame_crop_left_offset}, {"frame_crop_right_offset", s.frame_crop_right_offset},
        {"frame_crop_top_offset", s.frame_crop_top_offset}, {"frame_crop_bottom_offset", s.frame_crop_bottom_offset},
        {"vui_parameters_present_flag", s.vui_parameters_present_flag},
        {"aspect_ratio_info_present_flag", v.aspect_ratio_info_present_flag}, {"aspect_ratio_idc", v.aspect_ratio_idc},
        {"sar_width", v.sar_width}, {"sar_height", v.sar_height},
        {"overscan_info_present_flag", v.overscan_info_present_flag},
        {"video_signal_type_present_flag", v.video_signal_type_present_flag}, {"video_format", v.video_format},
        {"video_full_range_flag", v.video_full_range_flag},
        {"colour_description_present_flag", v.colour_description_present_flag},
        {"colour_primaries", v.colour_primaries}, {"transfer_characteristics", v.transfer_characteristics},
        {"matrix_coefficients", v.matrix_coefficients}, {"chroma_loc_info_present_flag", v.chroma_loc_info_present_flag},
        {"timing_info_present_flag", v.timing_info_present_flag},
        {"num_units_in_tick", uint32_t(v.num_units_in_tick)}, {"time_scale", uint32_t(v.time_scale)},
        {"fixed_frame_rate_flag", v.fixed_frame_rate_flag},
        {"nal_hrd_parameters_present_flag", v.nal_hrd_parameters_present_flag},
        {"vcl_hrd_parameters_present_flag", v.vcl_hrd_parameters_present_flag},
        {"cpb_cnt_minus1", v.hrd.cpb_cnt_minus1}, {"bit_rate_scale", v.hrd.bit_rate_scale},
        {"cpb_size_scale", v.hrd.cpb_size_scale}, {"bit_rate_value_minus1[0]", v.hrd.bit_rate_value_minus1[0]},
        {"cpb_size_value_minus1[0]", v.hrd.cpb_size_value_minus1[0]}, {"cbr_flag[0]", v.hrd.cbr_flag[0]},
        {"initial_cpb_removal_delay_length_minus1", v.hrd.initial_cpb_removal_delay_length_minus1},
        {"cpb_removal_delay_length_minus1", v.hrd.cpb_removal_delay_length_minus1},
        {"dpb_output_delay_length_minus1", v.hrd.dpb_output_delay_length_minus1},
        {"time_offset_length", v.hrd.time_offset_length}, {"low_delay_hrd_flag", v.low_delay_hrd_flag},
        {"pic_struct_present_flag", v.pic_struct_present_flag},
        {"bitstream_restriction_flag", v.bitstream_restriction_flag},
        {"motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag},
        {"max_bytes_per_pic_denom", v.max_bytes_per_pic_denom}, {"max_bits_per_mb_denom", v.max_bits_per_mb_denom},
        {"log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal},
        {"log2_max_mv_length_vertical", v.log2_max_mv_length_vertical},
        {"max_num_reorder_frames", v.num_reorder_frames}, {"max_dec_frame_buffering", v.max_dec_frame_buffering},
    };
    // All 12 flags are listed for each stream. Where fewer are signalled, the rest are missing
    // from the trace and must be 0 in the record.
    for (int i = 0; i < 12; ++i)
        f.push_back({"seq_scaling_list_present_flag[" + std::to_string(i) + "]", s.seq_scaling_list_present_flag[i]});
    return f;
}

// Works like the SPS list. Here ffmpeg's bottom_field_pic_order_in_frame_present_flag is held in
// pic_order_present_flag.
std::vector<std::pair<std::string, long long>> Fields(const PpsRecord& p) {
    std::vector<std::pair<std::string, long long>> f = {
        {"pic_parameter_set_id", p.pic_parameter_set_id}, {"seq_parameter_set_id", p.seq_parameter_set_id},
        {"entropy_coding_mode_flag", p.entropy_coding_mode_flag},
        {"bottom_field_pic_order_in_frame_present_flag", p.pic_order_present_flag},
        {"num_slice_groups_minus1", p.num_slice_groups_minus1},
        {"num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_active_minus1},
        {"num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_active_minus1},
        {"weighted_pred_flag", p.weighted_pred_flag}, {"weighted_bipred_idc", p.weighted_bipred_idc},
        {"pic_init_qp_minus26", p.pic_init_qp_minus26}, {"pic_init_qs_minus26", p.pic_init_qs_minus26},
        {"chroma_qp_index_offset", p.chroma_qp_index_offset},
        {"deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag},
        {"constrained_intra_pred_flag", p.constrained_intra_pred_flag},
        {"redundant_pic_cnt_present_flag", p.redundant_pic_cnt_present_flag},
        {"transform_8x8_mode_flag", p.transform_8x8_mode_flag},
        {"pic_scaling_matrix_present_flag", p.pic_scaling_matrix_present_flag},
        {"second_chroma_qp_index_offset", p.second_chroma_qp_index_offset},
    };
    for (int i = 0; i < 8; ++i)
        f.push_back({"pic_scaling_list_present_flag[" + std::to_string(i) + "]", p.pic_scaling_list_present_flag[i]});
    return f;
}

}  // namespace

TEST(ParameterSets, EqualTraceHeadersOnX264Variants) {
    // Width and height are the coded size, before cropping. A poc of -1 means that the picture
    // order type is not checked for that variant.
    struct Variant {
        const char* name;
        const char* args;
        int width, height, poc;
    } variants[] = {
        {"baseline", "-pix_fmt yuv420p -profile:v baseline", 320, 240, 2},
        {"main", "-pix_fmt yuv420p -profile:v main -bf 2", 320, 240, 0},
        {"high", "-pix_fmt yuv420p -profile:v high -x264-params sar=4/3", 320, 240, 0},
        {"yuv422", "-pix_fmt yuv422p -profile:v high422", 320, 240, 0},
        {"yuv444", "-pix_fmt yuv444p -profile:v high444 -qp 0", 320, 240, -1},
        {"interlaced", "-pix_fmt yuv420p -flags +ildct+ilme -x264-params interlaced=1", 320, 256, 0},
        {"cropped1080", "-pix_fmt yuv420p -preset ultrafast", 1920, 1088, -1},
        {"scaling", "-pix_fmt yuv420p -x264-params cqm4i=8,8,8,8,8,8,8,8,8,8,8,8,8,8,8,16", 320, 240, 0},
        {"hrd", "-pix_fmt yuv420p -x264-params nal-hrd=vbr:vbv-maxrate=500:vbv-bufsize=1000:colorprim=bt709:"
                "transfer=bt709:colormatrix=bt709:fullrange=on", 320, 240, 0},
    };
    const std::string dir = TestDir();
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string file = dir + "/" + v.name + ".h264";
        // Turns the coded height back into the source height. 1080 lines need 68 macroblock rows,
        // 68 * 16 = 1088, and interlaced coding needs a multiple of 32, so 240 grows to 256.
        const int srcH = v.height == 1088 ? 1080 : v.height == 256 ? 240 : v.height;
        int rc = 0;
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(v.width) + "x" + std::to_string(srcH) +
                  ":rate=25 -frames:v 3 -c:v libx264 " + v.args + " '" + file + "'",
              &rc);
        ASSERT_EQ(rc, 0);
        const std::vector<uint8_t> stream = ReadFile(file);
        SpsRecord sps{};
        PpsRecord pps{};
        bool haveSps = false, havePps = false;
        for (auto& nal : SplitAnnexB(stream.data(), stream.size())) {
            // The unit's bytes begin with its NAL header, so parsing starts at bit 8. The first
            // set of each kind is used, to match what TraceHeaders keeps.
            NalBitReader src{nal.bytes.data(), int32_t(nal.bytes.size()), 8, 0, 0};
            if (nal.type == 7 && !haveSps) haveSps = parse_sps(&src, &sps) == 0;
            if (nal.type == 8 && !havePps) havePps = parse_pps(&src, &pps) == 0;
        }
        ASSERT_TRUE(haveSps && havePps);
        const Trace trace = TraceHeaders(file);
        // If the trace format changed and no lines were recognised, each field would be compared
        // with 0. These limits stop the test first with a clearer failure.
        ASSERT_GT(trace.sps.size(), 20u);
        ASSERT_GT(trace.pps.size(), 10u);
        for (auto& [name, value] : Fields(sps)) {
            auto it = trace.sps.find(name);
            // A field missing from the trace is not in the stream, so the parser has to leave it
            // at 0 and not fill in a default.
            EXPECT_EQ(value, it == trace.sps.end() ? 0 : it->second) << "SPS " << name;
        }
        for (auto& [name, value] : Fields(pps)) {
            auto it = trace.pps.find(name);
            EXPECT_EQ(value, it == trace.pps.end() ? 0 : it->second) << "PPS " << name;
        }
        EXPECT_EQ(sps_width(&sps), v.width);
        EXPECT_EQ(sps_height(&sps), v.height);
        if (v.poc >= 0) {
            EXPECT_EQ(sps.pic_order_cnt_type, v.poc);
        }
        if (std::string(v.name) == "scaling") {
            EXPECT_EQ(pps.pic_scaling_matrix_present_flag, 1);
            // The variant's matrix has fifteen 8s and a closing 16. First and last entry are the
            // same in zigzag and in row order, so the check does not depend on how the list is
            // stored.
            EXPECT_EQ(pps.ScalingList4x4[0][0], 8);
            EXPECT_EQ(pps.ScalingList4x4[0][15], 16);
        }
        if (std::string(v.name) == "cropped1080") {
            // In 4:2:0 frames one crop unit is two lines: 4 * 2 = 8, the difference between 1088
            // and 1080.
            EXPECT_EQ(sps.frame_crop_bottom_offset, 4);
        }
    }
}
