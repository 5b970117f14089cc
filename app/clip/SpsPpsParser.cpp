/*
 * Finds H.264 parameter sets in a byte stream and decodes them into plain records.
 * scan_parameter_sets locates the SPS and PPS by their start codes and carries its state in the
 * scan record from call to call. parse_sps and parse_pps work on a private copy of the payload
 * with the emulation bytes removed, and read its fields strictly in stream order, since the place
 * of a field depends on what was read before it. Reads past the end give zeros instead of an
 * error, and loops whose count comes from the stream also stop at the end of the data.
 */
#include "app/clip/SpsPpsParser.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/clip/X264Enc.h"

// A message is printed when its level is at or below this value. At 4 the errors, warnings, infos
// and debug lines all appear; at 1 only errors remain.
int log_threshold = 4;

// Writes one line to stderr with the place, a tag for the level and the formatted text. The
// arguments must match the format as for printf.
void parser_log(const char* file, int line, int level, const char* format, ...) {
    if (log_threshold < level) return;
    const char* tag = "[???]";
    switch (level) {
    case 1: tag = "[err]"; break;
    case 2: tag = "[wrn]"; break;
    case 3: tag = "[inf]"; break;
    case 4: tag = "[dbg]"; break;
    default: break;
    }
    fprintf(stderr, "\"%s\" line %d %s: ", file, line, tag);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputs("\n", stderr);
}

// ---- bit reader -------------------------------------------------------------

NalBitReader* bit_reader_open(const NalBitReader* source) {
    // Gives the caller a reader with its own copy of the bytes, to be released with
    // bit_reader_close. The source is left untouched, so the same payload can be parsed more than
    // once.
    if (!source) {
        PARSER_LOG(1, "NULL ptr");
        return nullptr;
    }
    NalBitReader* reader = static_cast<NalBitReader*>(malloc(sizeof(NalBitReader)));
    if (!reader) {
        PARSER_LOG(1, "NULL ptr");
        return nullptr;
    }
    *reader = *source;
    // A null or negative-sized source becomes an empty reader, not a failure.
    const int32_t size = (source->data && source->size > 0) ? source->size : 0;
    // At least one byte is requested, because malloc(0) may return null and would look like a lack
    // of memory.
    reader->data = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    if (!reader->data) {
        PARSER_LOG(1, "NULL ptr");
        free(reader);
        return nullptr;
    }
    if (size > 0) memcpy(reader->data, source->data, size);
    reader->size = size;

    // Emulation prevention: 00 00 03 loses its 03, looking at the bytes as
    // earlier deletions left them.
    const int32_t original = size;
    // 00 00 03 01 becomes 00 00 01 and the size drops from 4 to 3. The size is checked again on
    // each round because it shrinks during the loop, and the bytes behind it are stale.
    for (int32_t i = 0; i < original - 2 && i + 2 < reader->size; ++i) {
        uint8_t* d = reader->data;
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 3) {
            memmove(d + i + 2, d + i + 3, reader->size - (i + 3));
            --reader->size;
        }
    }
    // The end is counted after the deletions, so the starting position taken from the source
    // refers to the shortened bytes. It is clamped into them.
    reader->total_bit = reader->size * 8;
    if (reader->bit_pos < 0) reader->bit_pos = 0;
    if (reader->bit_pos > reader->total_bit) reader->bit_pos = reader->total_bit;
    // bit_offset is the position's low three bits, whatever the source held. The read functions
    // rely on this and restore it after each step.
    reader->bit_offset = reader->bit_pos & 7;
    return reader;
}

void bit_reader_close(NalBitReader* reader) {
    if (!reader) return;
    free(reader->data);
    free(reader);
}

int read_bit(NalBitReader* reader) {
    if (!reader) {
        PARSER_LOG(1, "NULL pointer");
        return -1;
    }
    // At the end: 0, and the position stays.
    if (reader->bit_pos < 0 || reader->bit_pos >= reader->total_bit) return 0;
    const uint8_t byte = reader->data[reader->bit_pos >> 3];
    // Bits are taken from the top of each byte: in 0x40 the first read gives 0 and the second 1.
    const int bit = (byte >> (7 - reader->bit_offset)) & 1;
    reader->bit_pos += 1;
    reader->bit_offset = reader->bit_pos & 7;
    return bit;
}

// Reads up to 32 bits, first bit highest. A full 32-bit value with its top bit set comes back
// negative, so callers that need its size cast it to uint32_t.
int read_bits(NalBitReader* reader, int n) {
    if (!reader) {
        PARSER_LOG(1, "NULL pointer");
        return -1;
    }
    if (n > 32) n = 32;
    if (n < 0) n = 0;
    if (reader->bit_pos < 0 || reader->bit_pos > reader->total_bit) return 0;
    // Near the end only the bits that are left are read, and they form the low bits of the result.
    if (reader->bit_pos + n > reader->total_bit) n = reader->total_bit - reader->bit_pos;
    if (n == 0) return 0;

    const uint8_t* p = reader->data + (reader->bit_pos >> 3);
    // At offset 6 with n = 4 the bits span (6 + 4 + 7) >> 3 = 2 bytes, and (8 - 10) & 7 = 6 bits
    // lie behind them. Shifting the 16 bits right by 6 and masking 4 leaves the wanted ones.
    const int bytes = (reader->bit_offset + n + 7) >> 3;
    const int shift = (8 - (reader->bit_offset + n)) & 7;
    if (n == 32) {
        PARSER_LOG(4, "12(ptr->bit_pos(:%d) + n(:%d)) > ptr->total_bit(:%d)!!! ", reader->bit_pos, n,
                   reader->total_bit);
        // With n still 32 after the clamp, at least four bytes lie ahead, so p[3] is inside the
        // buffer.
        PARSER_LOG(4, "0x%x 0x%x 0x%x 0x%x", p[0], p[1], p[2], p[3]);
    }
    // 32 bits starting at offset 7 touch 39 bits, hence five bytes and a 64-bit accumulator. The
    // bytes are placed at the end of buf so that unused leading places stay zero.
    uint8_t buf[5] = {0, 0, 0, 0, 0};
    memcpy(buf + 5 - bytes, p, bytes);
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) v = (v << 8) | buf[i];
    v = (v >> shift) & ((uint64_t(1) << n) - 1);
    reader->bit_pos += n;
    reader->bit_offset = reader->bit_pos & 7;
    return static_cast<int>(static_cast<uint32_t>(v));
}

int read_ue(NalBitReader* reader) {
    if (!reader) {
        PARSER_LOG(1, "NULL pointer");
        return -1;
    }
    // Exp-Golomb code: k zeros, a 1, then k more bits. For 00101, k is 2, the loop consumes the 1,
    // the base is 3 and the last two bits add 1, giving 4. A lone 1 gives 0.
    int k = 0;
    while (reader->bit_pos < reader->total_bit && read_bit(reader) == 0) ++k;
    if (k > 31) {
        // Not a 32-bit value: its bits are consumed, the result saturates.
        while (k > 0) {
            // read_bits takes at most 32 bits per call, so a longer run is skipped in pieces.
            const int n = k > 32 ? 32 : k;
            read_bits(reader, n);
            k -= n;
        }
        // As an int this is -1, while callers that cast to uint32_t see the largest count. Their
        // loops are therefore bounded by AtEnd as well.
        return static_cast<int>(0xFFFFFFFFu);
    }
    const uint32_t base = (uint32_t(1) << k) - 1;
    return static_cast<int>(base + static_cast<uint32_t>(read_bits(reader, k)));
}

int read_se(NalBitReader* reader) {
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2, and 0 to 0.
    const uint32_t k = static_cast<uint32_t>(read_ue(reader));
    // Done in 64 bits because k + 1 would wrap to 0 for the saturated value of read_ue.
    const int64_t m = (static_cast<int64_t>(k) + 1) >> 1;
    return static_cast<int>((k & 1) ? m : -m);
}

// Looks ahead without moving the reader. If the current bit is the stop bit and only zeros follow,
// the answer is 0; if fields are still to come, the stop bit lies behind the current one and the
// answer is 1. Null gives -1, so callers compare with 1.
int more_rbsp_data(const NalBitReader* reader) {
    if (!reader) {
        PARSER_LOG(1, "NULL pointer, err");
        return -1;
    }
    // Bits behind the current one, from the last one back: a 1 there means the
    // stop bit still lies ahead. A reader on or past its last bit has nothing
    // left.
    for (int32_t pos = reader->total_bit - 1; pos > reader->bit_pos; --pos) {
        if ((reader->data[pos >> 3] >> (7 - (pos & 7))) & 1) return 1;
    }
    return 0;
}

void swap_word_bytes(uint8_t* destination, const uint8_t* source, int n) {
    if (!destination || !source) return;
    // Bytes 0 1 2 3 land at 3 2 1 0, group by group. With n = 5 the last byte goes to index 7, so
    // the destination needs room for n rounded up to a multiple of 4. The two buffers must not
    // overlap, as later bytes are read after earlier ones were written.
    for (int i = 0; i < n; ++i) destination[4 * (i / 4) + 3 - (i % 4)] = source[i];
}

// ---- start-code scanner -------------------------------------------------------

int scan_parameter_sets(StartCodeScan* scan, const uint8_t* bytes, int count) {
    // Returns the index of the first slice header found after a complete SPS and PPS pair, or
    // -100. That index is relative to the bytes of this call.
    if (!scan) return -100;
    scan->buffer = bytes;
    scan->size = count;
    // A missing buffer or negative count is scanned as empty: the state survives and -100 is
    // returned.
    if (!bytes || count < 0) count = 0;
    uint32_t state = scan->state > 13 ? 7 : scan->state;
    int i = 0;
    for (; i < count; ++i) {
        switch (state) {
        case 7:
            // No start code can begin before the next zero byte, so the search jumps straight to
            // it. State 2 then stands for one zero seen.
            i += static_cast<int>(bounded_strlen(bytes + i, static_cast<size_t>(count - i)));
            if (i < count) state = 2;
            break;
        case 0:
        case 1:
        case 2:
            // States 2, 1 and 0 stand for one, two, and three or more zeros. On a 01 byte the XOR
            // turns them into 7, 4 and 5: 00 01 is no start code, 00 00 01 gives 4, and 00 00 00
            // 01 gives 5. Another zero halves the state, and 0 stays 0 through a longer run of
            // zeros.
            if (bytes[i] == 1)
                state ^= 5;
            else if (bytes[i] != 0)
                state = 7;
            else
                state >>= 1;
            break;
        case 3:
        case 4:
        case 5: {
            // The start code began 3 bytes (00 00 01) or 4 bytes before the header.
            // A buffer that opens with 00 00 01 reaches state 5 from the zeroed
            // start state: its code begins at 0.
            int codeStart = i - (state == 4 ? 3 : 4);
            if (codeStart < 0) codeStart = 0;
            // The low five bits of the header byte are the NAL unit type: 0x67 gives 7, an SPS,
            // 0x68 gives 8, a PPS, and 0x65 gives 5, an IDR slice.
            const int type = bytes[i] & 0x1F;
            if (type == 7) {
                scan->sps_offset = codeStart;
                state = 7;
            } else if (type == 8) {
                scan->pps_offset = codeStart;
                // The SPS runs from its own start code to that of the PPS, so with offsets 0 and
                // 24 its size is 24, start code included. This relies on the SPS coming first.
                scan->sps_size = scan->pps_offset - scan->sps_offset;
                state = 7;
            } else if ((type == 1 || type == 2 || type == 5) && scan->sps_size != 0) {
                scan->pps_size = i - scan->pps_offset;
                scan->state = 7;
                scan->found = 1;
                scan->position = i;
                return i;
            } else {
                state = 7;
            }
            break;
        }
        default:
            break;
        }
    }
    // The state is stored even without a result, so a start code split between two buffers is
    // still recognised on the next call.
    scan->state = state;
    scan->found = 0;
    scan->position = i;
    return -100;
}

// ---- parameter sets ---------------------------------------------------------

namespace {

// Bounds the loops whose counts come from the stream. A damaged count can be close to 2^32, and
// reads at the end return zeros without moving on, so the count alone would keep such a loop
// running.
bool AtEnd(const NalBitReader* r) { return r->bit_pos >= r->total_bit; }

// Decodes a list stored as differences, starting from 8. Once next becomes 0 no more bits are read
// and the last value fills the rest: deltas 2 and -10 give 10 and then 10 to the end.
void ReadScalingList(NalBitReader* r, int32_t* list, int count, int32_t* useDefault) {
    int last = 8, next = 8;
    for (int j = 0; j < count; ++j) {
        if (next != 0) {
            const int delta = read_se(r);
            // Adding 256 before the remainder brings small negative sums into 0 to 255; the line
            // after it handles larger ones. A first delta of -8 gives 0 at j = 0, which raises the
            // use-default flag. As nothing is read after that, the flag isn't overwritten, and it
            // tells this case from a real list of 8s.
            next = static_cast<int>((static_cast<int64_t>(last) + delta + 256) % 256);
            if (next < 0) next += 256;
            *useDefault = (j == 0 && next == 0) ? 1 : 0;
        }
        list[j] = next == 0 ? last : next;
        last = list[j];
    }
}

void ReadHrd(NalBitReader* r, HrdFields* h) {
    h->cpb_cnt_minus1 = read_ue(r);
    h->bit_rate_scale = read_bits(r, 4);
    h->cpb_size_scale = read_bits(r, 4);
    const uint32_t cnt = static_cast<uint32_t>(h->cpb_cnt_minus1);
    // The 64-bit counter matters: with a count of 0xFFFFFFFF a 32-bit one could never exceed it,
    // and only the end of the data would stop the loop.
    for (uint64_t i = 0; i <= cnt && !AtEnd(r); ++i) {
        // The three initialisers run from left to right, which is the order of the fields in the
        // stream.
        const int br = read_ue(r), cs = read_ue(r), cbr = read_bit(r);
        if (i < 16) {  // entries past the record's room are read and dropped
            h->bit_rate_value_minus1[i] = br;
            h->cpb_size_value_minus1[i] = cs;
            h->cbr_flag[i] = cbr;
        }
    }
    h->initial_cpb_removal_delay_length_minus1 = read_bits(r, 5);
    h->cpb_removal_delay_length_minus1 = read_bits(r, 5);
    h->dpb_output_delay_length_minus1 = read_bits(r, 5);
    h->time_offset_length = read_bits(r, 5);
}

}  // namespace

// Continues on the caller's reader and leaves it behind the VUI. Fields whose flag is 0 aren't
// written, so the record should be zeroed beforehand, as parse_sps does.
int parse_vui(NalBitReader* r, VuiRecord* v) {
    if (!r || !v) {
        PARSER_LOG(1, "ERR null pointer\n");
        return -1;
    }
    v->aspect_ratio_info_present_flag = read_bit(r);
    if (v->aspect_ratio_info_present_flag) {
        v->aspect_ratio_idc = read_bits(r, 8);
        // The value 255 means the sample aspect ratio is written out; other values refer to a
        // predefined table and carry no width and height.
        if (v->aspect_ratio_idc == 255) {
            v->sar_width = read_bits(r, 16);
            v->sar_height = read_bits(r, 16);
        }
    }
    v->overscan_info_present_flag = read_bit(r);
    if (v->overscan_info_present_flag) v->overscan_appropriate_flag = read_bit(r);
    v->video_signal_type_present_flag = read_bit(r);
    if (v->video_signal_type_present_flag) {
        v->video_format = read_bits(r, 3);
        v->video_full_range_flag = read_bit(r);
        v->colour_description_present_flag = read_bit(r);
        if (v->colour_description_present_flag) {
            v->colour_primaries = read_bits(r, 8);
            v->transfer_characteristics = read_bits(r, 8);
            v->matrix_coefficients = read_bits(r, 8);
        }
    }
    v->chroma_loc_info_present_flag = read_bit(r);
    if (v->chroma_loc_info_present_flag) {
        v->chroma_sample_loc_type_top_field = read_ue(r);
        v->chroma_sample_loc_type_bottom_field = read_ue(r);
    }
    v->timing_info_present_flag = read_bit(r);
    if (v->timing_info_present_flag) {
        // Both are full 32-bit numbers kept in signed fields. sps_frame_rate casts them back
        // before dividing.
        v->num_units_in_tick = read_bits(r, 32);
        v->time_scale = read_bits(r, 32);
        v->fixed_frame_rate_flag = read_bit(r);
    }
    v->nal_hrd_parameters_present_flag = read_bit(r);
    if (v->nal_hrd_parameters_present_flag) ReadHrd(r, &v->hrd);
    v->vcl_hrd_parameters_present_flag = read_bit(r);
    // Both blocks share one record, so when both are present the VCL values are written over the
    // NAL ones. The first block still has to be read to reach the second.
    if (v->vcl_hrd_parameters_present_flag) ReadHrd(r, &v->hrd);
    if (v->nal_hrd_parameters_present_flag || v->vcl_hrd_parameters_present_flag)
        v->low_delay_hrd_flag = read_bit(r);
    v->pic_struct_present_flag = read_bit(r);
    v->bitstream_restriction_flag = read_bit(r);
    if (v->bitstream_restriction_flag) {
        v->motion_vectors_over_pic_boundaries_flag = read_bit(r);
        v->max_bytes_per_pic_denom = read_ue(r);
        v->max_bits_per_mb_denom = read_ue(r);
        v->log2_max_mv_length_horizontal = read_ue(r);
        v->log2_max_mv_length_vertical = read_ue(r);
        v->num_reorder_frames = read_ue(r);
        v->max_dec_frame_buffering = read_ue(r);
    }
    return 0;
}

// Returns -1 for a null argument or lack of memory and 0 otherwise, also for a payload that ends
// early, whose remaining bits read as 0. The payload's position must stand on profile_idc, past
// the start code and the NAL header byte.
int parse_sps(const NalBitReader* payload, SpsRecord* s) {
    if (!payload || !s) {
        PARSER_LOG(1, "ERR null pointer\n");
        return -1;
    }
    // Many fields exist only under a condition; zeroing first gives the absent ones a defined
    // value.
    memset(s, 0, sizeof(*s));
    NalBitReader* r = bit_reader_open(payload);
    if (!r) {
        PARSER_LOG(1, "ERR null pointer\n");
        return -1;
    }
    s->profile_idc = read_bits(r, 8);
    s->constraint_set0_flag = read_bit(r);
    s->constraint_set1_flag = read_bit(r);
    s->constraint_set2_flag = read_bit(r);
    s->constraint_set3_flag = read_bit(r);
    s->reserved_zero_4bits = read_bits(r, 4);
    s->level_idc = read_bits(r, 8);
    s->seq_parameter_set_id = read_ue(r);
    switch (s->profile_idc) {
    // Only these profiles carry the chroma format, bit depths and scaling lists. Reading them for
    // another profile would shift all the fields that follow.
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: {
        s->chroma_format_idc = read_ue(r);
        if (s->chroma_format_idc == 3) s->separate_colour_plane_flag = read_bit(r);
        s->bit_depth_luma_minus8 = read_ue(r);
        s->bit_depth_chroma_minus8 = read_ue(r);
        s->qpprime_y_zero_transform_bypass_flag = read_bit(r);
        s->seq_scaling_matrix_present_flag = read_bit(r);
        if (s->seq_scaling_matrix_present_flag) {
            // Six 4x4 lists come first, followed by two 8x8 lists, or by six of them for chroma
            // format 3. That is why an 8x8 list is stored at i - 6.
            const int lists = s->chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                s->seq_scaling_list_present_flag[i] = read_bit(r);
                if (!s->seq_scaling_list_present_flag[i]) continue;
                if (i < 6)
                    ReadScalingList(r, s->ScalingList4x4[i], 16, &s->UseDefaultScalingMatrix4x4Flag[i]);
                else
                    ReadScalingList(r, s->ScalingList8x8[i - 6], 64,
                                    &s->UseDefaultScalingMatrix8x8Flag[i - 6]);
            }
        }
        break;
    }
    default:
        break;
    }
    s->log2_max_frame_num_minus4 = read_ue(r);
    s->pic_order_cnt_type = read_ue(r);
    // Types 0 and 1 have fields of their own; any other type has none here.
    if (s->pic_order_cnt_type == 0) {
        s->log2_max_pic_order_cnt_lsb_minus4 = read_ue(r);
    } else if (s->pic_order_cnt_type == 1) {
        s->delta_pic_order_always_zero_flag = read_bit(r);
        s->offset_for_non_ref_pic = read_se(r);
        s->offset_for_top_to_bottom_field = read_se(r);
        s->num_ref_frames_in_pic_order_cnt_cycle = read_ue(r);
        const uint32_t n = static_cast<uint32_t>(s->num_ref_frames_in_pic_order_cnt_cycle);
        for (uint32_t i = 0; i < n && !AtEnd(r); ++i) {
            const int v = read_se(r);
            // Entries past the array's 16 places are still read, so that the reader reaches the
            // next field at the right bit.
            if (i < 16) s->offset_for_ref_frame[i] = v;
        }
    }
    s->num_ref_frames = read_ue(r);
    s->gaps_in_frame_num_value_allowed_flag = read_bit(r);
    s->pic_width_in_mbs_minus1 = read_ue(r);
    s->pic_height_in_map_units_minus1 = read_ue(r);
    s->frame_mbs_only_flag = read_bit(r);
    if (!s->frame_mbs_only_flag) s->mb_adaptive_frame_field_flag = read_bit(r);
    s->direct_8x8_inference_flag = read_bit(r);
    s->frame_cropping_flag = read_bit(r);
    if (s->frame_cropping_flag) {
        s->frame_crop_left_offset = read_ue(r);
        s->frame_crop_right_offset = read_ue(r);
        s->frame_crop_top_offset = read_ue(r);
        s->frame_crop_bottom_offset = read_ue(r);
    }
    s->vui_parameters_present_flag = read_bit(r);
    if (s->vui_parameters_present_flag) parse_vui(r, &s->vui);
    // The reader is the private copy made above, so the caller's payload keeps its position.
    bit_reader_close(r);
    return 0;
}

// Follows the pattern of parse_sps: a zeroed record, a private reader, and -1 only for a null
// argument or lack of memory. The payload must start at the PPS id, past the NAL header byte.
int parse_pps(const NalBitReader* payload, PpsRecord* p) {
    if (!payload || !p) {
        PARSER_LOG(1, "NULL pointer\n");
        return -1;
    }
    memset(p, 0, sizeof(*p));
    NalBitReader* r = bit_reader_open(payload);
    if (!r) {
        PARSER_LOG(1, "ERR null pointer\n");
        return -1;
    }
    p->pic_parameter_set_id = read_ue(r);
    p->seq_parameter_set_id = read_ue(r);
    p->entropy_coding_mode_flag = read_bit(r);
    p->pic_order_present_flag = read_bit(r);
    p->num_slice_groups_minus1 = read_ue(r);
    // With a single slice group there is no map to read. The saturated value of read_ue is
    // negative as an int and skips the block too.
    if (p->num_slice_groups_minus1 > 0) {
        const uint32_t groups = static_cast<uint32_t>(p->num_slice_groups_minus1);
        p->slice_group_map_type = read_ue(r);
        switch (p->slice_group_map_type) {
        case 0:
            for (uint64_t i = 0; i <= groups && !AtEnd(r); ++i) {
                const int v = read_ue(r);
                if (i < 32) p->run_length_minus1[i] = v;
            }
            break;
        case 2:
            // Runs to i < groups, not i <= groups as in case 0: the last slice group is what the
            // rectangles leave over and has none of its own.
            for (uint64_t i = 0; i < groups && !AtEnd(r); ++i) {
                const int tl = read_ue(r), br = read_ue(r);
                if (i < 32) {
                    p->top_left[i] = tl;
                    p->bottom_right[i] = br;
                }
            }
            break;
        case 3: case 4: case 5:
            p->slice_group_change_direction_flag = read_bit(r);
            p->slice_group_change_rate_minus1 = read_ue(r);
            break;
        case 6: {
            p->pic_size_in_map_units_minus1 = read_ue(r);
            // Finds the smallest width that can hold a group number. For three groups, groups is 2
            // and the loop stops at 2 bits, since 4 >= 3 while 2 < 3.
            int bits = 0;
            while (bits < 32 && (uint64_t(1) << bits) < uint64_t(groups) + 1) ++bits;
            const uint32_t units = static_cast<uint32_t>(p->pic_size_in_map_units_minus1);
            for (uint64_t i = 0; i <= units && !AtEnd(r); ++i) {
                const int v = read_bits(r, bits);
                // The record keeps the first 32 ids; the rest are read so that the fields after
                // the map line up.
                if (i < 32) p->slice_group_id[i] = v;
            }
            break;
        }
        default:
            break;
        }
    }
    p->num_ref_idx_l0_active_minus1 = read_ue(r);
    p->num_ref_idx_l1_active_minus1 = read_ue(r);
    p->weighted_pred_flag = read_bit(r);
    p->weighted_bipred_idc = read_bits(r, 2);
    p->pic_init_qp_minus26 = read_se(r);
    p->pic_init_qs_minus26 = read_se(r);
    p->chroma_qp_index_offset = read_se(r);
    p->deblocking_filter_control_present_flag = read_bit(r);
    p->constrained_intra_pred_flag = read_bit(r);
    p->redundant_pic_cnt_present_flag = read_bit(r);
    // These fields are an optional tail. In a PPS without it only the stop bit is left here, and
    // reading on would take that bit for transform_8x8_mode_flag.
    if (more_rbsp_data(r) == 1) {
        p->transform_8x8_mode_flag = read_bit(r);
        p->pic_scaling_matrix_present_flag = read_bit(r);
        if (p->pic_scaling_matrix_present_flag) {
            // Six 4x4 lists, plus two 8x8 lists when the 8x8 transform is on, so 6 or 8.
            const int lists = 6 + 2 * (p->transform_8x8_mode_flag ? 1 : 0);
            for (int i = 0; i < lists; ++i) {
                p->pic_scaling_list_present_flag[i] = read_bit(r);
                if (!p->pic_scaling_list_present_flag[i]) continue;
                if (i < 6)
                    ReadScalingList(r, p->ScalingList4x4[i], 16, &p->UseDefaultScalingMatrix4x4Flag[i]);
                else
                    ReadScalingList(r, p->ScalingList8x8[i - 6], 64,
                                    &p->UseDefaultScalingMatrix8x8Flag[i - 6]);
            }
        }
        p->second_chroma_qp_index_offset = read_se(r);
    }
    bit_reader_close(r);
    return 0;
}

// Writes the main fields at debug level, so they appear while log_threshold is 4 or more. Scaling
// lists, VUI values and the details of the picture order count are left out.
void dump_sps(const SpsRecord* s) {
    if (!s) return;
    PARSER_LOG(4, "profile_idc: %d", s->profile_idc);
    PARSER_LOG(4, "constraint_set0_flag: %d", s->constraint_set0_flag);
    PARSER_LOG(4, "constraint_set1_flag: %d", s->constraint_set1_flag);
    PARSER_LOG(4, "constraint_set2_flag: %d", s->constraint_set2_flag);
    PARSER_LOG(4, "constraint_set3_flag: %d", s->constraint_set3_flag);
    PARSER_LOG(4, "reserved_zero_4bits: %d", s->reserved_zero_4bits);
    PARSER_LOG(4, "level_idc: %d", s->level_idc);
    PARSER_LOG(4, "seq_parameter_set_id: %d", s->seq_parameter_set_id);
    PARSER_LOG(4, "chroma_format_idc: %d", s->chroma_format_idc);
    PARSER_LOG(4, "separate_colour_plane_flag: %d", s->separate_colour_plane_flag);
    PARSER_LOG(4, "bit_depth_luma_minus8: %d", s->bit_depth_luma_minus8);
    PARSER_LOG(4, "bit_depth_chroma_minus8: %d", s->bit_depth_chroma_minus8);
    PARSER_LOG(4, "qpprime_y_zero_transform_bypass_flag: %d", s->qpprime_y_zero_transform_bypass_flag);
    PARSER_LOG(4, "seq_scaling_matrix_present_flag: %d", s->seq_scaling_matrix_present_flag);
    PARSER_LOG(4, "log2_max_frame_num_minus4: %d", s->log2_max_frame_num_minus4);
    PARSER_LOG(4, "pic_order_cnt_type: %d", s->pic_order_cnt_type);
    PARSER_LOG(4, "num_ref_frames: %d", s->num_ref_frames);
    PARSER_LOG(4, "gaps_in_frame_num_value_allowed_flag: %d", s->gaps_in_frame_num_value_allowed_flag);
    PARSER_LOG(4, "pic_width_in_mbs_minus1: %d", s->pic_width_in_mbs_minus1);
    PARSER_LOG(4, "pic_height_in_map_units_minus1: %d", s->pic_height_in_map_units_minus1);
    PARSER_LOG(4, "frame_mbs_only_flag: %d", s->frame_mbs_only_flag);
    PARSER_LOG(4, "mb_adaptive_frame_field_flag: %d", s->mb_adaptive_frame_field_flag);
    PARSER_LOG(4, "direct_8x8_inference_flag: %d", s->direct_8x8_inference_flag);
    PARSER_LOG(4, "frame_cropping_flag: %d", s->frame_cropping_flag);
    PARSER_LOG(4, "frame_crop_left_offset: %d", s->frame_crop_left_offset);
    PARSER_LOG(4, "frame_crop_right_offset: %d", s->frame_crop_right_offset);
    PARSER_LOG(4, "frame_crop_top_offset: %d", s->frame_crop_top_offset);
    PARSER_LOG(4, "frame_crop_bottom_offset: %d", s->frame_crop_bottom_offset);
    PARSER_LOG(4, "vui_parameters_present_flag: %d", s->vui_parameters_present_flag);
}

// Coded width in whole macroblocks of 16 pixels, cropping not subtracted: 119 gives 120 * 16 =
// 1920. The record must not be null.
int sps_width(const SpsRecord* s) { return (s->pic_width_in_mbs_minus1 + 1) * 16; }

int sps_height(const SpsRecord* s) {
    // Without frame_mbs_only_flag a map unit covers two macroblock rows, so the height doubles. 67
    // with the flag and 33 without it both give 1088, the usual coded height of 1080-line video,
    // because cropping isn't subtracted here either.
    return (s->pic_height_in_map_units_minus1 + 1) * 16 * (2 - s->frame_mbs_only_flag);
}

int sps_frame_mbs_only(const SpsRecord* s) { return s->frame_mbs_only_flag; }

// Returns a small code for the frame rate. 0 stands both for missing timing data and for a rate
// not in the list; in the second case *rate has still been set, while in the first it is
// untouched. rate may be null.
int sps_frame_rate(float* rate, const SpsRecord* s) {
    if (!s || !s->vui.timing_info_present_flag) return 0;
    const uint32_t tick = static_cast<uint32_t>(s->vui.num_units_in_tick);
    const uint32_t scale = static_cast<uint32_t>(s->vui.time_scale);
    // Guards both divisions below against a zero tick.
    if (tick == 0) return 0;
    if (rate) {
        const float r = static_cast<float>(scale) / static_cast<float>(tick);
        *rate = s->frame_mbs_only_flag ? r : r / 2;
    }
    // One frame lasts two ticks, hence the halving, and the integer divisions cut off fractions.
    // 60000 / 1001 gives 59 and then 29, so 29.97 frames per second returns 4; 50 / 1 gives 25 and
    // returns 3.
    switch ((scale / tick) / 2) {
    case 23: return 1;
    case 24: return 2;
    case 25: return 3;
    case 29: return 4;
    case 30: return 5;
    case 50: return 6;
    case 59: return 7;
    case 60: return 8;
    case 6: return 10;
    case 8: return 11;
    case 12: return 12;
    case 15: return 13;
    case 10: return 14;
    default: return 0;
    }
}
