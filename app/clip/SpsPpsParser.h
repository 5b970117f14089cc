/*
 * Turns the parameter sets of an H.264 stream into plain integer records. A StartCodeScan yields
 * the SPS and PPS as offset and size pairs, a NalBitReader describes one payload, and parse_sps or
 * parse_pps fills a record. The dump and query functions then take the finished SpsRecord as
 * const. VUI data lies inside the SPS, so parse_vui takes a mutable reader already standing at its
 * first bit, while the other two parsers take a const payload.
 */
#pragma once

// H.264 parameter sets: a bit reader over one NAL unit payload (emulation
// prevention removed), the module's level-tagged log on stderr, a start-code
// scanner over Annex B bytes, and SPS/VUI/PPS parsers into plain records.

#include <stdint.h>

extern "C" {

// Parameter set fields are not byte aligned, so positions are counted in bits. An int32_t bit
// count can describe at most 268,435,455 whole bytes.
struct NalBitReader {
    uint8_t* data;
    int32_t size;
    int32_t bit_pos;
    int32_t total_bit;
    int32_t bit_offset;
};

// A higher value lets more through: at 3, messages of level 3 and below are written and level 4 is
// dropped.
extern int log_threshold;

// Writes "\"file\" line N [tag]: " + message + "\n" to stderr when
// log_threshold >= level.
void parser_log(const char* file, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The arguments are evaluated even when the threshold suppresses the message, so keep side effects
// out of them. The format string must come first after the level.
#define PARSER_LOG(level, ...) parser_log(__FILE__, __LINE__, (level), __VA_ARGS__)

NalBitReader* bit_reader_open(const NalBitReader* source);
void bit_reader_close(NalBitReader* reader);
int read_bit(NalBitReader* reader);
int read_bits(NalBitReader* reader, int n);
// Exp-Golomb code: the number of leading zeros gives the number of bits after the first 1. For
// 00101 that is 2 zeros and suffix 01, so 2^2 - 1 + 1 = 4.
int read_ue(NalBitReader* reader);
// Maps the unsigned code to alternating signs: 1, 2, 3, 4 become 1, -1, 2, -2.
int read_se(NalBitReader* reader);
// Needed because a PPS may end before its optional tail, which starts at transform_8x8_mode_flag.
// What remains then is only the stop bit and its zero padding.
int more_rbsp_data(const NalBitReader* reader);

void swap_word_bytes(uint8_t* destination, const uint8_t* source, int n);

struct StartCodeScan {
    const uint8_t* buffer;
    int32_t size;
    int32_t position;
    int32_t sps_offset;
    int32_t sps_size;
    int32_t pps_offset;
    int32_t pps_size;
    uint32_t state;
    int32_t found;
};

// -100 when no slice behind an SPS and PPS was reached, else the index of the
// slice's NAL unit header.
int scan_parameter_sets(StartCodeScan* scan, const uint8_t* bytes, int count);

struct HrdFields {
    int32_t cpb_cnt_minus1;
    int32_t bit_rate_scale;
    int32_t cpb_size_scale;
    // Scaled in the standard as (value + 1) * 2^(6 + bit_rate_scale): 15624 with scale 0 is 15625
    // * 64 = 1,000,000 bits per second.
    int32_t bit_rate_value_minus1[16];
    int32_t cpb_size_value_minus1[16];
    int32_t cbr_flag[16];
    int32_t initial_cpb_removal_delay_length_minus1;
    int32_t cpb_removal_delay_length_minus1;
    int32_t dpb_output_delay_length_minus1;
    int32_t time_offset_length;
};

struct VuiRecord {
    int32_t aspect_ratio_info_present_flag;
    int32_t aspect_ratio_idc;
    int32_t sar_width;
    int32_t sar_height;
    int32_t overscan_info_present_flag;
    int32_t overscan_appropriate_flag;
    int32_t video_signal_type_present_flag;
    int32_t video_format;
    int32_t video_full_range_flag;
    int32_t colour_description_present_flag;
    int32_t colour_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t chroma_loc_info_present_flag;
    int32_t chroma_sample_loc_type_top_field;
    int32_t chroma_sample_loc_type_bottom_field;
    int32_t timing_info_present_flag;
    // Cast to uint32_t before calculating: 3,000,000,000 is held here as -1,294,967,296.
    int32_t num_units_in_tick;  // unsigned bit for bit
    // Ticks count fields, two to a frame: 60000 over 1001 units is 59.94 ticks, or 29.97 frames,
    // per second.
    int32_t time_scale;         // unsigned bit for bit
    int32_t fixed_frame_rate_flag;
    int32_t nal_hrd_parameters_present_flag;
    HrdFields hrd;  // the VCL values when both kinds are present
    int32_t vcl_hrd_parameters_present_flag;
    int32_t low_delay_hrd_flag;
    int32_t pic_struct_present_flag;
    int32_t bitstream_restriction_flag;
    int32_t motion_vectors_over_pic_boundaries_flag;
    int32_t max_bytes_per_pic_denom;
    int32_t max_bits_per_mb_denom;
    int32_t log2_max_mv_length_horizontal;
    int32_t log2_max_mv_length_vertical;
    int32_t num_reorder_frames;
    int32_t max_dec_frame_buffering;
};

struct SpsRecord {
    int32_t profile_idc;
    int32_t constraint_set0_flag;
    int32_t constraint_set1_flag;
    int32_t constraint_set2_flag;
    int32_t constraint_set3_flag;
    int32_t reserved_zero_4bits;
    int32_t level_idc;
    int32_t seq_parameter_set_id;
    int32_t chroma_format_idc;
    int32_t separate_colour_plane_flag;
    int32_t bit_depth_luma_minus8;
    int32_t bit_depth_chroma_minus8;
    int32_t qpprime_y_zero_transform_bypass_flag;
    int32_t seq_scaling_matrix_present_flag;
    int32_t seq_scaling_list_present_flag[12];
    int32_t UseDefaultScalingMatrix4x4Flag[6];
    int32_t UseDefaultScalingMatrix8x8Flag[6];
    int32_t ScalingList4x4[6][16];
    int32_t ScalingList8x8[6][64];
    int32_t log2_max_frame_num_minus4;
    // Selects which fields below are in the stream: type 0 has the lsb length, type 1 the offsets
    // and their cycle, type 2 neither.
    int32_t pic_order_cnt_type;
    int32_t log2_max_pic_order_cnt_lsb_minus4;
    int32_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    // The standard allows up to 255, so a loop over offset_for_ref_frame needs its own bound of
    // 16.
    int32_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[16];  // values past 16 are read and dropped
    int32_t num_ref_frames;
    int32_t gaps_in_frame_num_value_allowed_flag;
    int32_t pic_width_in_mbs_minus1;
    // A map unit covers two macroblock rows when frame_mbs_only_flag is 0. A 1088-line frame is
    // thus 67 here for progressive (68 * 16) and 33 for interlaced (34 * 2 * 16).
    int32_t pic_height_in_map_units_minus1;
    int32_t frame_mbs_only_flag;
    int32_t mb_adaptive_frame_field_flag;
    int32_t direct_8x8_inference_flag;
    int32_t frame_cropping_flag;
    int32_t frame_crop_left_offset;
    int32_t frame_crop_right_offset;
    int32_t frame_crop_top_offset;
    int32_t frame_crop_bottom_offset;
    int32_t vui_parameters_present_flag;
    VuiRecord vui;
};

struct PpsRecord {
    int32_t pic_parameter_set_id;
    int32_t seq_parameter_set_id;
    int32_t entropy_coding_mode_flag;
    int32_t pic_order_present_flag;
    int32_t num_slice_groups_minus1;
    // Meaningful only with more than one slice group. Type 0 uses the run lengths, 2 the corner
    // pairs, 3 to 5 the change fields and 6 the explicit ids.
    int32_t slice_group_map_type;
    int32_t run_length_minus1[32];  // entries past 32 are read and dropped
    int32_t top_left[32];
    int32_t bottom_right[32];
    int32_t slice_group_change_direction_flag;
    int32_t slice_group_change_rate_minus1;
    int32_t pic_size_in_map_units_minus1;
    int32_t slice_group_id[32];
    int32_t num_ref_idx_l0_active_minus1;
    int32_t num_ref_idx_l1_active_minus1;
    int32_t weighted_pred_flag;
    int32_t weighted_bipred_idc;
    int32_t pic_init_qp_minus26;
    int32_t pic_init_qs_minus26;
    int32_t chroma_qp_index_offset;
    int32_t deblocking_filter_control_present_flag;
    int32_t constrained_intra_pred_flag;
    int32_t redundant_pic_cnt_present_flag;
    int32_t transform_8x8_mode_flag;
    int32_t pic_scaling_matrix_present_flag;
    int32_t pic_scaling_list_present_flag[8];
    int32_t second_chroma_qp_index_offset;
    int32_t UseDefaultScalingMatrix4x4Flag[6];
    int32_t UseDefaultScalingMatrix8x8Flag[6];
    int32_t ScalingList4x4[6][16];
    int32_t ScalingList8x8[2][64];
};

int parse_sps(const NalBitReader* payload, SpsRecord* sps);
int parse_pps(const NalBitReader* payload, PpsRecord* pps);
int parse_vui(NalBitReader* reader, VuiRecord* vui);
void dump_sps(const SpsRecord* sps);
int sps_width(const SpsRecord* sps);
int sps_height(const SpsRecord* sps);
int sps_frame_mbs_only(const SpsRecord* sps);
// Rate code of the table; 0 without timing information or with a zero tick
// (the float is then left as it is).
int sps_frame_rate(float* rate, const SpsRecord* sps);

}  // extern "C"
