// Compile-time proof that the records of both Windows builds sit exactly
// where the simulator's panel system reads them: every offset and size it
// relies on, for 32-bit Windows (i686) and for 64-bit Windows (x86-64). A
// change that moves one field stops the build with that field's name. The
// native build talks only to the stand-in host and is not checked.
#pragma once

#if defined(HOST_ABI_I686) || defined(HOST_ABI_X86_64)

#ifdef __cplusplus
// The header includes nothing itself, so offsetof, the record types and the PANELS_SLOTS lists
// must already be visible where it is included. In C++ static_assert is a keyword and needs no
// further header.
#define HOST_LAYOUT_ASSERT static_assert
#else
// C11's own keyword, used because the static_assert spelling in C11 is a macro from assert.h. C11
// also requires the message argument, so an assertion added below must keep its text.
#define HOST_LAYOUT_ASSERT _Static_assert
#endif

// The # operator puts the record, the field and the expected byte into the message, so the build
// error names the culprit. The field may be a nested member or an array element, such as
// PANELSentry.fnID or source_var[1], because offsetof accepts both. The parentheses keep an offset
// given as an expression whole in the comparison.
#define HOST_OFFSET(record, field, offset)                                                                   \
    HOST_LAYOUT_ASSERT(offsetof(record, field) == (offset), #record "." #field " must lie at byte " #offset)
// Offsets pin where fields start, but not how far the last one reaches or whether padding follows
// it; the size closes that gap. It is also the stride of an array of records, so a wrong size
// misplaces every element after the first.
#define HOST_SIZE(record, size)                                                                              \
    HOST_LAYOUT_ASSERT(sizeof(record) == (size), #record " must be " #size " bytes")

// clang-format off
// What lies at the same place on both machines: the records without
// pointers, and every field before a record's first pointer.
HOST_SIZE(PIXPOINT, 8);
// Four 4-byte units. MOUSERECT shows the box in use: relative_box starts at 4 and cursor follows
// at 4 + 16 = 20.
HOST_SIZE(PIXBOX, 16);
// Three 4-byte fields, 8 + 4 = 12, with no pointer among them, so one size serves both machines.
// The fields sel_str and sel_end are 4 bytes wide here but only 2 in ELEMENT_STRING, so the two
// pairs are not interchangeable in a raw copy.
HOST_SIZE(SEQ_REC, 12);
HOST_OFFSET(SEQ_REC, seq_id,  0);
HOST_OFFSET(SEQ_REC, sel_str, 4);
HOST_OFFSET(SEQ_REC, sel_end, 8);
// The field reserved starts at 8 on both machines, but its width follows the pointer size. That is
// why the record's total size is asserted separately for each machine: 8 + 4 = 12 and 8 + 8 = 16.
HOST_OFFSET(FAILURE_RECORD, key,      0);
HOST_OFFSET(FAILURE_RECORD, action,   4);
HOST_OFFSET(FAILURE_RECORD, reserved, 8);
// The shared part ends at the start of mouse_function. That field is 4 bytes on i686 and 8 on
// x86-64, so api_data behind it moves from 40 to 44 and is checked per machine.
HOST_OFFSET(MOUSERECT, rect_type,      0);
HOST_OFFSET(MOUSERECT, relative_box,   4);
HOST_OFFSET(MOUSERECT, cursor,         20);
HOST_OFFSET(MOUSERECT, help_id,        24);
HOST_OFFSET(MOUSERECT, mouse_flags,    28);
HOST_OFFSET(MOUSERECT, event_id,       32);
HOST_OFFSET(MOUSERECT, mouse_function, 36);
// On x86-64 the 8-byte fnptr at byte 4 proves that the records are packed to at most 4 bytes.
// Natural alignment would move it to 8 and leave a hole after fnID.
HOST_OFFSET(GAUGESIMPORT, PANELSentry.fnID,  0);
HOST_OFFSET(GAUGESIMPORT, PANELSentry.fnptr, 4);
// The field var_ptr is the first pointer, so only its start is common; var_type and the two values
// behind it shift by 4 bytes on x86-64.
HOST_OFFSET(MODULE_VAR, id,        0);
HOST_OFFSET(MODULE_VAR, var_ptr,   4);
// The field relative_point fills the first 8 bytes, the size of a PIXPOINT; user_data is then the
// first field whose width depends on the machine.
HOST_OFFSET(MOUSECALLBACK, relative_point, 0);
HOST_OFFSET(MOUSECALLBACK, user_data,      8);
// clang-format on

#endif

#if defined(HOST_ABI_I686)

// clang-format off
HOST_SIZE(IMAGE_SET, 16);

// Six 4-byte fields fill bytes 0 to 23, then the gauge pointers begin. No total size is asserted
// for this record on either machine, since gauge_header_ptr is an array at its end whose length
// sets the size.
HOST_OFFSET(GAUGESLINKAGE, ModuleID,         0);
HOST_OFFSET(GAUGESLINKAGE, ModuleInit,       4);
HOST_OFFSET(GAUGESLINKAGE, ModuleDeinit,     8);
HOST_OFFSET(GAUGESLINKAGE, ModuleFlags,      12);
HOST_OFFSET(GAUGESLINKAGE, ModulePriority,   16);
HOST_OFFSET(GAUGESLINKAGE, ModuleVersion,    20);
HOST_OFFSET(GAUGESLINKAGE, gauge_header_ptr, 24);

// Two entries of 4 + 4 bytes each: PANELSentry at 0 and nullentry at 8.
HOST_SIZE(GAUGESIMPORT, 16);
HOST_OFFSET(GAUGESIMPORT, nullentry.fnID,    8);
HOST_OFFSET(GAUGESIMPORT, nullentry.fnptr,   12);

// A 24-byte head and 80 slots of 4 bytes: 24 + 80 * 4 = 344. Adding or dropping a slot changes
// this total even if the slots before it stay in place.
HOST_SIZE(PANELS, 344);
HOST_OFFSET(PANELS, ModuleID,       0);
HOST_OFFSET(PANELS, ModuleInit,     4);
HOST_OFFSET(PANELS, ModuleDeinit,   8);
HOST_OFFSET(PANELS, ModuleFlags,    12);
HOST_OFFSET(PANELS, ModulePriority, 16);
HOST_OFFSET(PANELS, ModuleVersion,  20);
// Turns one entry of the slot list into one assertion. The type is ignored here, and the semicolon
// belongs to the macro because the list is expanded without a separator of its own.
#define HOST_PANELS_SLOT_OFFSET(offset, type, name) HOST_OFFSET(PANELS, name, offset);
PANELS_SLOTS(HOST_PANELS_SLOT_OFFSET)
#undef HOST_PANELS_SLOT_OFFSET
// The slots the module calls, once more from the host's list of them.
HOST_OFFSET(PANELS, element_list_query,        96);
// The literals in this group do not come from PANELS_SLOTS, so an offset that is wrong in the list
// and in the record alike is still caught here. Slot k lies at 24 + 4k; this is slot 19, 24 + 76 =
// 100.
HOST_OFFSET(PANELS, element_list_install,      100);
HOST_OFFSET(PANELS, element_list_initialize,   104);
HOST_OFFSET(PANELS, element_list_update,       108);
HOST_OFFSET(PANELS, element_list_generate,     112);
HOST_OFFSET(PANELS, element_list_plot,         116);
// Not adjacent to element_list_plot: the slot at 120 lies between them. Closing that gap would
// make a call to kill land on the wrong function, which the compiler could not notice by itself
// when the signatures agree.
HOST_OFFSET(PANELS, element_list_kill,         124);
HOST_OFFSET(PANELS, lookup_var,                160);
HOST_OFFSET(PANELS, unregister_all_named_vars, 168);
HOST_OFFSET(PANELS, register_named_variable,   208);
HOST_OFFSET(PANELS, execute_calculator_code,   276);

// The last field, original_position, starts at 244 and takes 8 bytes, which gives 252. The x86-64
// record is 100 bytes longer because 25 of its fields are pointer-sized and grow by 4 bytes each.
HOST_SIZE(GAUGEHDR, 252);
HOST_OFFSET(GAUGEHDR, gauge_header_version,    0);
HOST_OFFSET(GAUGEHDR, gauge_name,              4);
HOST_OFFSET(GAUGEHDR, elements_list,           8);
HOST_OFFSET(GAUGEHDR, query_routine,           12);
HOST_OFFSET(GAUGEHDR, install_routine,         16);
HOST_OFFSET(GAUGEHDR, initialize_routine,      20);
HOST_OFFSET(GAUGEHDR, update_routine,          24);
HOST_OFFSET(GAUGEHDR, generate_routine,        28);
HOST_OFFSET(GAUGEHDR, draw_routine,            32);
HOST_OFFSET(GAUGEHDR, kill_routine,            36);
HOST_OFFSET(GAUGEHDR, reserved1,               40);
HOST_OFFSET(GAUGEHDR, size_x_mm,               44);
HOST_OFFSET(GAUGEHDR, size_y_mm,               48);
HOST_OFFSET(GAUGEHDR, x_adjust,                52);
HOST_OFFSET(GAUGEHDR, y_adjust,                56);
HOST_OFFSET(GAUGEHDR, reserved2,               60);
HOST_OFFSET(GAUGEHDR, reserved3,               64);
HOST_OFFSET(GAUGEHDR, position,                68);
HOST_OFFSET(GAUGEHDR, reserved4,               76);
HOST_OFFSET(GAUGEHDR, mouse_rect,              80);
HOST_OFFSET(GAUGEHDR, gauge_callback,          84);
HOST_OFFSET(GAUGEHDR, user_data,               88);
HOST_OFFSET(GAUGEHDR, parameters,              92);
HOST_OFFSET(GAUGEHDR, usage,                   96);
HOST_OFFSET(GAUGEHDR, reserved5,               100);
HOST_OFFSET(GAUGEHDR, reserved6,               104);
HOST_OFFSET(GAUGEHDR, size,                    108);
// The user area is 80 bytes on both machines (116 to 196 here, 192 to 272 on x86-64), so it must
// not be made of pointers or other fields that widen with the machine.
HOST_OFFSET(GAUGEHDR, user_area,               116);
HOST_OFFSET(GAUGEHDR, flags,                   196);
HOST_OFFSET(GAUGEHDR, reserved7,               200);
HOST_OFFSET(GAUGEHDR, guid,                    204);
HOST_OFFSET(GAUGEHDR, key_id,                  220);
HOST_OFFSET(GAUGEHDR, serialize_size_callback, 224);
HOST_OFFSET(GAUGEHDR, serialize_callback,      228);
HOST_OFFSET(GAUGEHDR, deserialize_callback,    232);
HOST_OFFSET(GAUGEHDR, event_size_callback,     236);
HOST_OFFSET(GAUGEHDR, process_event_callback,  240);
HOST_OFFSET(GAUGEHDR, original_position,       244);

// This header opens every element record below, so its size is also the offset of their first own
// field: image_data, source_var and source_var_x all start at 60. A field added here would move
// everything behind it in all four.
HOST_SIZE(ELEMENT_HEADER, 60);
HOST_OFFSET(ELEMENT_HEADER, element_type,                     0);
HOST_OFFSET(ELEMENT_HEADER, resource_id,                      4);
HOST_OFFSET(ELEMENT_HEADER, position,                         8);
HOST_OFFSET(ELEMENT_HEADER, previous_position,                16);
HOST_OFFSET(ELEMENT_HEADER, ofs,                              24);
HOST_OFFSET(ELEMENT_HEADER, gauge_header,                     32);
HOST_OFFSET(ELEMENT_HEADER, previous_element,                 36);
HOST_OFFSET(ELEMENT_HEADER, next_element,                     40);
HOST_OFFSET(ELEMENT_HEADER, failure_systems,                  44);
HOST_OFFSET(ELEMENT_HEADER, image_flags,                      48);
HOST_OFFSET(ELEMENT_HEADER, aircraft_special_instrumentation, 52);
HOST_OFFSET(ELEMENT_HEADER, reserved,                         56);

HOST_SIZE(ELEMENT_STATIC_IMAGE, 96);
// An IMAGE_SET stored in place, not a pointer to one: it takes the 16 bytes from 60 to 76, and
// five 4-byte fields complete the 96.
HOST_OFFSET(ELEMENT_STATIC_IMAGE, image_data,  60);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, save_buffer, 76);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, hdc,         80);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, hbmp,        84);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, reserved1,   88);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, reserved2,   92);

HOST_SIZE(ELEMENT_STRING, 324);
// Three MODULE_VAR records in a row, so the stride is that record's size: 60, 88 and 116 are 28
// bytes apart. The DME texts read NAV1 from element 0 and NAV2 from element 1; a wrong stride
// would leave the first correct and corrupt the second.
HOST_OFFSET(ELEMENT_STRING, source_var,        60);
HOST_OFFSET(ELEMENT_STRING, source_var[1],     88);
HOST_OFFSET(ELEMENT_STRING, source_var[2],     116);
// Three 8-byte values, 144 + 24 = 168. They keep this width on x86-64, while the three callbacks
// behind them grow from 12 bytes to 24.
HOST_OFFSET(ELEMENT_STRING, save_var,          144);
HOST_OFFSET(ELEMENT_STRING, source_var_cb,     168);
HOST_OFFSET(ELEMENT_STRING, source_fn,         180);
HOST_OFFSET(ELEMENT_STRING, string,            184);
HOST_OFFSET(ELEMENT_STRING, string_old,        188);
HOST_OFFSET(ELEMENT_STRING, img_size,          192);
HOST_OFFSET(ELEMENT_STRING, string_data,       200);
HOST_OFFSET(ELEMENT_STRING, save_buffer,       204);
HOST_OFFSET(ELEMENT_STRING, fg_color,          208);
HOST_OFFSET(ELEMENT_STRING, bg_color,          212);
HOST_OFFSET(ELEMENT_STRING, hilite_color,      216);
HOST_OFFSET(ELEMENT_STRING, hdc,               220);
HOST_OFFSET(ELEMENT_STRING, hfont,             224);
HOST_OFFSET(ELEMENT_STRING, reserved1,         228);
HOST_OFFSET(ELEMENT_STRING, hbmp,              232);
HOST_OFFSET(ELEMENT_STRING, reserved2,         236);
HOST_OFFSET(ELEMENT_STRING, hbrush,            240);
HOST_OFFSET(ELEMENT_STRING, reserved3,         244);
HOST_OFFSET(ELEMENT_STRING, font_name,         248);
HOST_OFFSET(ELEMENT_STRING, font_weight,       280);
HOST_OFFSET(ELEMENT_STRING, font_charset,      284);
HOST_OFFSET(ELEMENT_STRING, draw_text_flags,   288);
// The four fields from here to sel_end are 2 bytes each, 292 to 300. Widening any one of them to 4
// bytes would push seq and the rest of the record back.
HOST_OFFSET(ELEMENT_STRING, max_string_length, 292);
HOST_OFFSET(ELEMENT_STRING, char_width,        294);
HOST_OFFSET(ELEMENT_STRING, sel_str,           296);
HOST_OFFSET(ELEMENT_STRING, sel_end,           298);
HOST_OFFSET(ELEMENT_STRING, seq,               300);
HOST_OFFSET(ELEMENT_STRING, save_global_seq,   304);
HOST_OFFSET(ELEMENT_STRING, char_height,       308);
HOST_OFFSET(ELEMENT_STRING, update_cb,         312);
HOST_OFFSET(ELEMENT_STRING, use_user_color,    316);
HOST_OFFSET(ELEMENT_STRING, user_color,        320);

// Only one MODULE_VAR lies here, unlike the three of ELEMENT_STRING: 60 + 28 = 88 is where the
// single callback starts.
HOST_SIZE(ELEMENT_ICON, 140);
HOST_OFFSET(ELEMENT_ICON, source_var,    60);
HOST_OFFSET(ELEMENT_ICON, source_var_cb, 88);
HOST_OFFSET(ELEMENT_ICON, switch_type,   92);
HOST_OFFSET(ELEMENT_ICON, switch_count,  96);
// An 8-byte field at a byte that is not a multiple of 8. The packing therefore matters on i686
// too, since Windows compilers otherwise align a double in a record to 8 bytes.
HOST_OFFSET(ELEMENT_ICON, scale,         100);
HOST_OFFSET(ELEMENT_ICON, offset,        108);
HOST_OFFSET(ELEMENT_ICON, num_icons,     112);
HOST_OFFSET(ELEMENT_ICON, cur_icon,      116);
HOST_OFFSET(ELEMENT_ICON, dst_icon,      120);
HOST_OFFSET(ELEMENT_ICON, picon_data,    124);
HOST_OFFSET(ELEMENT_ICON, save_buffer,   128);
HOST_OFFSET(ELEMENT_ICON, update_cb,     132);
HOST_OFFSET(ELEMENT_ICON, reserved1,     136);

HOST_SIZE(ELEMENT_MOVING_IMAGE, 268);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_x,    60);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_x_cb, 88);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, min_x,           92);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, max_x,           100);
// Takes 4 bytes here and 8 on x86-64 (132 to 140), so it is pointer-sized despite standing beside
// plain numbers; lag_y behaves the same way.
HOST_OFFSET(ELEMENT_MOVING_IMAGE, lag_x,           108);
// The drum callbacks of the COM/NAV and transponder gauges take their frequency or code from this
// variable, so its offset decides which word the digits are cut from. The x half before it has the
// same shape: 28 + 4 + 8 + 8 + 4 = 52 bytes, from 60 to 112.
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_y,    112);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_y_cb, 140);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, min_y,           144);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, max_y,           152);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, lag_y,           160);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, scale_x,         164);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, scale_y,         172);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, offset_x,        180);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, offset_y,        188);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, save_position,   196);
// Two IMAGE_SET records stand side by side, image_data at 204 and local_mask_data at 220. The
// mask_data behind them at 236 is a single pointer-sized field, not a third set.
HOST_OFFSET(ELEMENT_MOVING_IMAGE, image_data,      204);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, local_mask_data, 220);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, mask_data,       236);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, save_buffer,     240);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, update_x_cb,     244);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, update_y_cb,     248);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, previous_x,      252);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, previous_y,      260);

// The two 8-byte values at 12 and 20 end the record at 28. Several element records embed it, so a
// change of size here also breaks their offsets.
HOST_SIZE(MODULE_VAR, 28);
HOST_OFFSET(MODULE_VAR, var_type,  8);
HOST_OFFSET(MODULE_VAR, var_value, 12);
HOST_OFFSET(MODULE_VAR, var_old,   20);

HOST_SIZE(FAILURE_RECORD, 12);

// Mouse areas are declared as arrays ending in MOUSE_END_LIST, so this size is the step from one
// entry to the next: 40 + 4 = 44.
HOST_SIZE(MOUSERECT, 44);
HOST_OFFSET(MOUSERECT, api_data,       40);

HOST_SIZE(MOUSECALLBACK, 28);
HOST_OFFSET(MOUSECALLBACK, mouse,          12);
HOST_OFFSET(MOUSECALLBACK, screen_point,   16);
HOST_OFFSET(MOUSECALLBACK, reserved,       24);
// clang-format on

#elif defined(HOST_ABI_X86_64)

// clang-format off
HOST_SIZE(IMAGE_SET, 32);
// Four pointer-sized fields of 8 bytes give the 32; the records that embed an image set grow by 16
// bytes for each one.
HOST_OFFSET(IMAGE_SET, final,     0);
HOST_OFFSET(IMAGE_SET, source,    8);
HOST_OFFSET(IMAGE_SET, reserved1, 16);
HOST_OFFSET(IMAGE_SET, reserved2, 24);

HOST_OFFSET(GAUGESLINKAGE, ModuleID,         0);
// The pointer starts at 4, directly behind the 4-byte ModuleID, so ModuleDeinit follows at 12 and
// not at 16 as it would with natural alignment.
HOST_OFFSET(GAUGESLINKAGE, ModuleInit,       4);
HOST_OFFSET(GAUGESLINKAGE, ModuleDeinit,     12);
HOST_OFFSET(GAUGESLINKAGE, ModuleFlags,      20);
HOST_OFFSET(GAUGESLINKAGE, ModulePriority,   24);
HOST_OFFSET(GAUGESLINKAGE, ModuleVersion,    28);
HOST_OFFSET(GAUGESLINKAGE, gauge_header_ptr, 32);
// Proves the step between gauge pointers: 40 - 32 = 8. Without it, only the first gauge's place
// would be pinned.
HOST_OFFSET(GAUGESLINKAGE, gauge_header_ptr[1], 40);

HOST_SIZE(GAUGESIMPORT, 24);
HOST_OFFSET(GAUGESIMPORT, nullentry.fnID,    12);
HOST_OFFSET(GAUGESIMPORT, nullentry.fnptr,   16);

// A 32-byte head, two pointers of which are 4 bytes wider than on i686, then 88 slots of 8 bytes:
// 32 + 704 = 736. The 80 shared slots end at 672 and the extra ones fill the rest.
HOST_SIZE(PANELS, 736);
HOST_OFFSET(PANELS, ModuleID,       0);
HOST_OFFSET(PANELS, ModuleInit,     4);
HOST_OFFSET(PANELS, ModuleDeinit,   12);
HOST_OFFSET(PANELS, ModuleFlags,    20);
HOST_OFFSET(PANELS, ModulePriority, 24);
HOST_OFFSET(PANELS, ModuleVersion,  28);
// Slot k of the 80 shared with i686 lies at 32 + 8k: twice its i686 offset, less 16.
#define HOST_PANELS_SLOT_OFFSET(offset, type, name) HOST_OFFSET(PANELS, name, 2 * (offset) - 16);
// The list carries i686 offsets and the macro converts them: element_list_query at 96 becomes 2 *
// 96 - 16 = 176. The extra list below is expanded with a different macro because its offsets
// already count for this machine.
PANELS_SLOTS(HOST_PANELS_SLOT_OFFSET)
#undef HOST_PANELS_SLOT_OFFSET
#define HOST_PANELS_SLOT_OFFSET(offset, type, name) HOST_OFFSET(PANELS, name, offset);
PANELS_SLOTS_X86_64_EXTRA(HOST_PANELS_SLOT_OFFSET)
#undef HOST_PANELS_SLOT_OFFSET
HOST_OFFSET(PANELS, reserved1,                     32);
// The last shared slot, number 79: 32 + 8 * 79 = 664. The next field, reserved36 at 672, is the
// first that only this machine has, so this pair marks the seam between the two lists.
HOST_OFFSET(PANELS, is_master,                     664);
HOST_OFFSET(PANELS, reserved36,                    672);
HOST_OFFSET(PANELS, set_named_variable_value_sync, 680);
HOST_OFFSET(PANELS, get_event_id_by_index,         728);
// The slots the module calls, once more from the host's list of them.
HOST_OFFSET(PANELS, element_list_query,        176);
HOST_OFFSET(PANELS, element_list_install,      184);
HOST_OFFSET(PANELS, element_list_initialize,   192);
HOST_OFFSET(PANELS, element_list_update,       200);
HOST_OFFSET(PANELS, element_list_generate,     208);
HOST_OFFSET(PANELS, element_list_plot,         216);
HOST_OFFSET(PANELS, element_list_kill,         232);
HOST_OFFSET(PANELS, lookup_var,                304);
HOST_OFFSET(PANELS, unregister_all_named_vars, 320);
HOST_OFFSET(PANELS, register_named_variable,   400);
HOST_OFFSET(PANELS, execute_calculator_code,   536);

// The i686 size of 252 plus 25 pointer-sized fields at 4 more bytes each gives 352.
HOST_SIZE(GAUGEHDR, 352);
HOST_OFFSET(GAUGEHDR, gauge_header_version,    0);
HOST_OFFSET(GAUGEHDR, gauge_name,              4);
HOST_OFFSET(GAUGEHDR, elements_list,           12);
HOST_OFFSET(GAUGEHDR, query_routine,           20);
HOST_OFFSET(GAUGEHDR, install_routine,         28);
HOST_OFFSET(GAUGEHDR, initialize_routine,      36);
HOST_OFFSET(GAUGEHDR, update_routine,          44);
HOST_OFFSET(GAUGEHDR, generate_routine,        52);
HOST_OFFSET(GAUGEHDR, draw_routine,            60);
HOST_OFFSET(GAUGEHDR, kill_routine,            68);
HOST_OFFSET(GAUGEHDR, reserved1,               76);
HOST_OFFSET(GAUGEHDR, size_x_mm,               84);
HOST_OFFSET(GAUGEHDR, size_y_mm,               88);
HOST_OFFSET(GAUGEHDR, x_adjust,                92);
HOST_OFFSET(GAUGEHDR, y_adjust,                96);
HOST_OFFSET(GAUGEHDR, reserved2,               100);
HOST_OFFSET(GAUGEHDR, reserved3,               108);
HOST_OFFSET(GAUGEHDR, position,                116);
HOST_OFFSET(GAUGEHDR, reserved4,               124);
HOST_OFFSET(GAUGEHDR, mouse_rect,              132);
HOST_OFFSET(GAUGEHDR, gauge_callback,          140);
HOST_OFFSET(GAUGEHDR, user_data,               148);
HOST_OFFSET(GAUGEHDR, parameters,              156);
HOST_OFFSET(GAUGEHDR, usage,                   164);
HOST_OFFSET(GAUGEHDR, reserved5,               172);
HOST_OFFSET(GAUGEHDR, reserved6,               176);
HOST_OFFSET(GAUGEHDR, size,                    184);
HOST_OFFSET(GAUGEHDR, user_area,               192);
HOST_OFFSET(GAUGEHDR, flags,                   272);
HOST_OFFSET(GAUGEHDR, reserved7,               276);
HOST_OFFSET(GAUGEHDR, guid,                    284);
HOST_OFFSET(GAUGEHDR, key_id,                  300);
HOST_OFFSET(GAUGEHDR, serialize_size_callback, 304);
HOST_OFFSET(GAUGEHDR, serialize_callback,      312);
HOST_OFFSET(GAUGEHDR, deserialize_callback,    320);
HOST_OFFSET(GAUGEHDR, event_size_callback,     328);
HOST_OFFSET(GAUGEHDR, process_event_callback,  336);
HOST_OFFSET(GAUGEHDR, original_position,       344);
// On 64-bit Windows a long is still 4 bytes, so a field declared as unsigned long would be too
// narrow for a UINT_PTR. The null pointer is never followed: sizeof does not evaluate its operand.
HOST_LAYOUT_ASSERT(sizeof(((GAUGEHDR*)0)->user_data) == 8, "GAUGEHDR.user_data must be 8 bytes (UINT_PTR)");

// Four fields, gauge_header to failure_systems, widen by 4 bytes: 60 + 16 = 76. That is no
// multiple of 8, so without the packing the size would round up to 80 and shift every element
// record.
HOST_SIZE(ELEMENT_HEADER, 76);
HOST_OFFSET(ELEMENT_HEADER, element_type,                     0);
HOST_OFFSET(ELEMENT_HEADER, resource_id,                      4);
HOST_OFFSET(ELEMENT_HEADER, position,                         8);
HOST_OFFSET(ELEMENT_HEADER, previous_position,                16);
HOST_OFFSET(ELEMENT_HEADER, ofs,                              24);
HOST_OFFSET(ELEMENT_HEADER, gauge_header,                     32);
HOST_OFFSET(ELEMENT_HEADER, previous_element,                 40);
HOST_OFFSET(ELEMENT_HEADER, next_element,                     48);
HOST_OFFSET(ELEMENT_HEADER, failure_systems,                  56);
HOST_OFFSET(ELEMENT_HEADER, image_flags,                      64);
HOST_OFFSET(ELEMENT_HEADER, aircraft_special_instrumentation, 68);
HOST_OFFSET(ELEMENT_HEADER, reserved,                         72);

HOST_SIZE(ELEMENT_STATIC_IMAGE, 148);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, image_data,  76);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, save_buffer, 108);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, hdc,         116);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, hbmp,        124);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, reserved1,   132);
HOST_OFFSET(ELEMENT_STATIC_IMAGE, reserved2,   140);

HOST_SIZE(ELEMENT_STRING, 420);
// The stride is now 32, the x86-64 size of MODULE_VAR: 76, 108 and 140, with save_var following at
// 172.
HOST_OFFSET(ELEMENT_STRING, source_var,        76);
HOST_OFFSET(ELEMENT_STRING, source_var[1],     108);
HOST_OFFSET(ELEMENT_STRING, source_var[2],     140);
HOST_OFFSET(ELEMENT_STRING, save_var,          172);
HOST_OFFSET(ELEMENT_STRING, source_var_cb,     196);
HOST_OFFSET(ELEMENT_STRING, source_fn,         220);
HOST_OFFSET(ELEMENT_STRING, string,            228);
HOST_OFFSET(ELEMENT_STRING, string_old,        236);
HOST_OFFSET(ELEMENT_STRING, img_size,          244);
HOST_OFFSET(ELEMENT_STRING, string_data,       252);
HOST_OFFSET(ELEMENT_STRING, save_buffer,       260);
HOST_OFFSET(ELEMENT_STRING, fg_color,          268);
HOST_OFFSET(ELEMENT_STRING, bg_color,          272);
HOST_OFFSET(ELEMENT_STRING, hilite_color,      276);
HOST_OFFSET(ELEMENT_STRING, hdc,               280);
HOST_OFFSET(ELEMENT_STRING, hfont,             288);
HOST_OFFSET(ELEMENT_STRING, reserved1,         296);
HOST_OFFSET(ELEMENT_STRING, hbmp,              304);
HOST_OFFSET(ELEMENT_STRING, reserved2,         312);
HOST_OFFSET(ELEMENT_STRING, hbrush,            320);
HOST_OFFSET(ELEMENT_STRING, reserved3,         328);
HOST_OFFSET(ELEMENT_STRING, font_name,         336);
HOST_OFFSET(ELEMENT_STRING, font_weight,       368);
HOST_OFFSET(ELEMENT_STRING, font_charset,      372);
HOST_OFFSET(ELEMENT_STRING, draw_text_flags,   376);
HOST_OFFSET(ELEMENT_STRING, max_string_length, 380);
HOST_OFFSET(ELEMENT_STRING, char_width,        382);
HOST_OFFSET(ELEMENT_STRING, sel_str,           384);
HOST_OFFSET(ELEMENT_STRING, sel_end,           386);
HOST_OFFSET(ELEMENT_STRING, seq,               388);
HOST_OFFSET(ELEMENT_STRING, save_global_seq,   396);
HOST_OFFSET(ELEMENT_STRING, char_height,       400);
HOST_OFFSET(ELEMENT_STRING, update_cb,         404);
HOST_OFFSET(ELEMENT_STRING, use_user_color,    412);
HOST_OFFSET(ELEMENT_STRING, user_color,        416);

// 36 bytes more than on i686: 16 from the header, 4 from the variable's pointer, 4 from its
// callback and 12 from picon_data, save_buffer and update_cb. The last field, reserved1, stays at
// 4 bytes.
HOST_SIZE(ELEMENT_ICON, 176);
HOST_OFFSET(ELEMENT_ICON, source_var,    76);
HOST_OFFSET(ELEMENT_ICON, source_var_cb, 108);
HOST_OFFSET(ELEMENT_ICON, switch_type,   116);
HOST_OFFSET(ELEMENT_ICON, switch_count,  120);
HOST_OFFSET(ELEMENT_ICON, scale,         124);
HOST_OFFSET(ELEMENT_ICON, offset,        132);
HOST_OFFSET(ELEMENT_ICON, num_icons,     136);
HOST_OFFSET(ELEMENT_ICON, cur_icon,      140);
HOST_OFFSET(ELEMENT_ICON, dst_icon,      144);
HOST_OFFSET(ELEMENT_ICON, picon_data,    148);
HOST_OFFSET(ELEMENT_ICON, save_buffer,   156);
HOST_OFFSET(ELEMENT_ICON, update_cb,     164);
HOST_OFFSET(ELEMENT_ICON, reserved1,     172);

HOST_SIZE(ELEMENT_MOVING_IMAGE, 356);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_x,    76);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_x_cb, 108);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, min_x,           116);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, max_x,           124);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, lag_x,           132);
// The pointer-sized lag_x moves this to 132 + 8 = 140. Treating the lag as a 4-byte number would
// put the drums' source at 136 on this machine while still matching i686.
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_y,    140);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, source_var_y_cb, 172);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, min_y,           180);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, max_y,           188);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, lag_y,           196);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, scale_x,         204);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, scale_y,         212);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, offset_x,        220);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, offset_y,        228);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, save_position,   236);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, image_data,      244);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, local_mask_data, 276);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, mask_data,       308);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, save_buffer,     316);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, update_x_cb,     324);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, update_y_cb,     332);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, previous_x,      340);
HOST_OFFSET(ELEMENT_MOVING_IMAGE, previous_y,      348);

// Only var_ptr widens, so the type and both values sit 4 bytes later than on i686 and keep their
// own widths.
HOST_SIZE(MODULE_VAR, 32);
HOST_OFFSET(MODULE_VAR, var_type,  12);
HOST_OFFSET(MODULE_VAR, var_value, 16);
HOST_OFFSET(MODULE_VAR, var_old,   24);

HOST_SIZE(FAILURE_RECORD, 16);

HOST_SIZE(MOUSERECT, 52);
HOST_OFFSET(MOUSERECT, api_data,       44);

// Three fields widen here, user_data, mouse and reserved, which takes 28 to 40; the two points
// stay at 8 bytes each.
HOST_SIZE(MOUSECALLBACK, 40);
HOST_OFFSET(MOUSECALLBACK, mouse,          16);
HOST_OFFSET(MOUSECALLBACK, screen_point,   24);
HOST_OFFSET(MOUSECALLBACK, reserved,       32);
// clang-format on

#endif

#if defined(HOST_ABI_I686) || defined(HOST_ABI_X86_64)
#undef HOST_OFFSET
#undef HOST_SIZE
#undef HOST_LAYOUT_ASSERT
#endif
