/*
 * tovi-test-textclient: a small text-input-v1 client for trying the keyboard
 * on compositors that are not ours (Weston, KWin), where no control channel
 * reports what a field received. It shows one maximized window with two
 * fields, "left" and "right"; a touch or click on a field focuses it the way
 * an editor does (show_input_panel, then activate), a touch elsewhere takes
 * the focus away. Everything the fields are sent, and the field's text after
 * each commit, goes to stdout as lines (see README.md).
 */
#define _GNU_SOURCE

#include <errno.h>
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "line.h"
#include "text-input-unstable-v1-client-protocol.h"

/* Keysym that ti_keysym handles as BackSpace by editing the field itself. */
#define XKB_BACKSPACE 0xff08
#include "xdg-shell-client-protocol.h"

/* Must match the number of entries in the names array in main. */
#define FIELD_COUNT 2
/* Size used until the toplevel configure gives a positive one. */
#define DEFAULT_WIDTH 800
#define DEFAULT_HEIGHT 480

/* Colours of the drawing, so that screenshots can tell the parts apart. */
#define COLOUR_BACKGROUND 0xffffffffu
/* Unfocused field colour; the focused field uses the next one. */
#define COLOUR_FIELD 0xffd0d0d0u
#define COLOUR_FOCUSED 0xffa0c8ffu

/* One input field; its text input object has this field as listener data, so every text-input
   event lands on its own field. */
struct field {
	struct client *client;
	const char *name;
	struct zwp_text_input_v1 *text_input;
	int x, y, width, height;
	char *text; /* UTF-8 bytes, NUL-terminated */
	/* Always between 0 and strlen(text), and moved only by commits and BackSpace. */
	uint32_t cursor; /* byte position in text */
	/* Stored by delete_surrounding_text and applied, then reset to zero, by the next
	   commit_string. */
	int32_t pending_delete_index;
	uint32_t pending_delete_length;
	/* Incremented before each commit_state, so the first one sent is 1. */
	uint32_t state_serial;
	/* True between the text input's enter and leave events. */
	bool entered;
};

struct client {
	struct wl_display *display;
	struct wl_compositor *compositor;
	struct wl_shm *shm;
	struct wl_seat *seat;
	struct xdg_wm_base *wm_base;
	struct zwp_text_input_manager_v1 *text_input_manager;
	struct wl_pointer *pointer;
	struct wl_touch *touch;
	struct wl_keyboard *keyboard;

	struct wl_surface *surface;
	struct xdg_surface *xdg_surface;
	struct xdg_toplevel *toplevel;
	struct wl_buffer *buffer;
	int width, height;
	/* configured: a configure has been handled; resized: the size changed since the last layout;
	   ready: the first frame is shown; dirty: the focus changed and a redraw is due. */
	bool configured, resized, ready, dirty;
	double pointer_x, pointer_y;

	struct field fields[FIELD_COUNT];
	/* NULL when no field has the focus. */
	struct field *focused;
	bool running;
};

/* Each report is one stdout line, flushed at once so a reader on a pipe sees it without delay. */
static void say(struct line *line)
{
	printf("%s\n", line->data);
	fflush(stdout);
	line_finish(line);
}

static void say_plain(const char *what)
{
	struct line line;
	line_init(&line, what);
	say(&line);
}

/* Returns a line begun with the field's name and the event; callers add the event's values and
   pass it to say. */
static struct line field_line(struct field *field, const char *event)
{
	struct line line;
	line_init(&line, field->name);
	line_add_raw(&line, event);
	return line;
}

/* --- drawing --- */

static void fill(uint32_t *pixels, int stride, int x, int y, int w, int h, uint32_t colour)
{
	/* Writes without clipping; lay_out keeps every field inside the buffer, e.g. at 800 wide the
	   right field ends at x 760. */
	for (int row = y; row < y + h; ++row)
		for (int col = x; col < x + w; ++col)
			pixels[row * stride + col] = colour;
}

/* A new buffer is made for each redraw, so each is destroyed once the compositor releases it. */
static void buffer_release(void *data, struct wl_buffer *buffer)
{
	(void)data;
	wl_buffer_destroy(buffer);
}

static const struct wl_buffer_listener buffer_listener = { buffer_release };

static struct wl_buffer *draw(struct client *client)
{
	/* Four bytes per XRGB8888 pixel. */
	const int stride = client->width * 4;
	const size_t size = (size_t)stride * (size_t)client->height;
	/* An anonymous memory file holds the pixels and is shared with the compositor through the shm
	   pool; failure ends the program. */
	int fd = memfd_create("tovi-test-textclient", MFD_CLOEXEC);
	if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
		perror("tovi-test-textclient: shared memory");
		exit(1);
	}
	uint32_t *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (pixels == MAP_FAILED) {
		perror("tovi-test-textclient: mmap");
		exit(1);
	}
	/* fill takes its stride in pixels, so the width is passed, not the byte stride. */
	fill(pixels, client->width, 0, 0, client->width, client->height, COLOUR_BACKGROUND);
	for (int i = 0; i < FIELD_COUNT; ++i) {
		struct field *f = &client->fields[i];
		fill(pixels, client->width, f->x, f->y, f->width, f->height,
			f == client->focused ? COLOUR_FOCUSED : COLOUR_FIELD);
	}
	/* The mapping is only needed for drawing; the file keeps its contents for the pool. */
	munmap(pixels, size);

	struct wl_shm_pool *pool = wl_shm_create_pool(client->shm, fd, (int32_t)size);
	struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, client->width,
		client->height, stride, WL_SHM_FORMAT_XRGB8888);
	/* The buffer keeps the memory it uses, so the pool and the descriptor can go once it exists. */
	wl_shm_pool_destroy(pool);
	close(fd);
	wl_buffer_add_listener(buffer, &buffer_listener, NULL);
	return buffer;
}

/* Registered only until the first frame has been shown; later redraws add no callback. */
static void frame_done(void *data, struct wl_callback *callback, uint32_t time)
{
	(void)time;
	struct client *client = data;
	wl_callback_destroy(callback);
	if (client->ready)
		return;
	/* The first frame is on screen: touches find the fields from now on. */
	client->ready = true;
	struct line line;
	line_init(&line, "ready");
	line_add_i32(&line, client->width);
	line_add_i32(&line, client->height);
	say(&line);
}

static const struct wl_callback_listener frame_listener = { frame_done };

/* Attaches a freshly drawn buffer, damages the whole surface and commits it; the frame callback
   has to be requested before the commit. */
static void redraw(struct client *client)
{
	client->dirty = false;
	wl_surface_attach(client->surface, draw(client), 0, 0);
	wl_surface_damage(client->surface, 0, 0, client->width, client->height);
	if (!client->ready)
		wl_callback_add_listener(wl_surface_frame(client->surface), &frame_listener, client);
	wl_surface_commit(client->surface);
}

/* Two fields side by side in the upper third: well clear of a keyboard
 * along the bottom edge. */
static void lay_out(struct client *client)
{
	/* At 800 by 480: margin 40 and width 320, so the fields lie at x 40 and 440, y 48, and are 80
	   high. */
	const int margin = client->width / 20;
	const int width = client->width / 2 - 2 * margin;
	for (int i = 0; i < FIELD_COUNT; ++i) {
		struct field *f = &client->fields[i];
		/* Each field starts a margin into its half of the window. */
		f->x = margin + i * (client->width / 2);
		f->y = client->height / 10;
		f->width = width;
		f->height = client->height / 6;
		struct line line;
		line_init(&line, "field");
		line_add_str(&line, f->name);
		line_add_i32(&line, f->x);
		line_add_i32(&line, f->y);
		line_add_i32(&line, f->width);
		line_add_i32(&line, f->height);
		say(&line);
	}
}

/* --- fields --- */

static void send_state(struct field *field)
{
	zwp_text_input_v1_set_surrounding_text(field->text_input, field->text,
		field->cursor, field->cursor);
	zwp_text_input_v1_commit_state(field->text_input, ++field->state_serial);
}

static void say_text(struct field *field)
{
	struct line line = field_line(field, "text");
	line_add_str(&line, field->text);
	say(&line);
}

/* Focusing a different field deactivates the old one first; a NULL field only clears the focus.
   Either way the window is marked for redraw to show the new colour. */
static void focus(struct client *client, struct field *field)
{
	if (client->focused && client->focused != field)
		zwp_text_input_v1_deactivate(client->focused->text_input, client->seat);
	client->focused = field;
	client->dirty = true;
	if (!field)
		return;
	/* Asked again on every touch, also of the focused field, as editors do. */
	zwp_text_input_v1_show_input_panel(field->text_input);
	zwp_text_input_v1_activate(field->text_input, client->seat, client->surface);
}

/* Rectangles are half-open, so a point on the right or bottom edge lies outside; a point in no
   field gives NULL. */
static struct field *field_at(struct client *client, double x, double y)
{
	for (int i = 0; i < FIELD_COUNT; ++i) {
		struct field *f = &client->fields[i];
		if (x >= f->x && x < f->x + f->width && y >= f->y && y < f->y + f->height)
			return f;
	}
	return NULL;
}

/* Logs the press with coordinates truncated to whole numbers, then moves the focus to the field
   under it, or to none. */
static void press(struct client *client, const char *how, double x, double y)
{
	struct line line;
	line_init(&line, how);
	line_add_i32(&line, (int32_t)x);
	line_add_i32(&line, (int32_t)y);
	say(&line);
	focus(client, field_at(client, x, y));
}

/* On enter the field sends a content type of 0 and 0 and its current text, so the input method
   starts from what the field holds. */
static void ti_enter(void *data, struct zwp_text_input_v1 *ti, struct wl_surface *surface)
{
	(void)ti;
	(void)surface;
	struct field *field = data;
	field->entered = true;
	struct line line = field_line(field, "enter");
	say(&line);
	zwp_text_input_v1_set_content_type(field->text_input, 0, 0);
	send_state(field);
}

static void ti_leave(void *data, struct zwp_text_input_v1 *ti)
{
	(void)ti;
	struct field *field = data;
	field->entered = false;
	struct line line = field_line(field, "leave");
	say(&line);
}

static void ti_modifiers_map(void *data, struct zwp_text_input_v1 *ti, struct wl_array *map)
{
	(void)ti;
	(void)map;
	struct line line = field_line(data, "modifiers_map");
	say(&line);
}

static void ti_input_panel_state(void *data, struct zwp_text_input_v1 *ti, uint32_t state)
{
	(void)ti;
	struct line line = field_line(data, "input_panel_state");
	line_add_u32(&line, state);
	say(&line);
}

static void ti_preedit_string(void *data, struct zwp_text_input_v1 *ti, uint32_t serial,
	const char *text, const char *commit)
{
	(void)ti;
	struct line line = field_line(data, "preedit_string");
	line_add_u32(&line, serial);
	line_add_str(&line, text);
	line_add_str(&line, commit);
	say(&line);
}

static void ti_preedit_styling(void *data, struct zwp_text_input_v1 *ti, uint32_t index,
	uint32_t length, uint32_t style)
{
	(void)ti;
	struct line line = field_line(data, "preedit_styling");
	line_add_u32(&line, index);
	line_add_u32(&line, length);
	line_add_u32(&line, style);
	say(&line);
}

static void ti_preedit_cursor(void *data, struct zwp_text_input_v1 *ti, int32_t index)
{
	(void)ti;
	struct line line = field_line(data, "preedit_cursor");
	line_add_i32(&line, index);
	say(&line);
}

/* The pending deletion and the text go in together, as the protocol asks;
 * positions outside the text are clamped to it. */
static void ti_commit_string(void *data, struct zwp_text_input_v1 *ti, uint32_t serial,
	const char *text)
{
	(void)ti;
	struct field *field = data;
	struct line line = field_line(field, "commit_string");
	line_add_u32(&line, serial);
	line_add_str(&line, text);
	say(&line);

	/* Example: text "abc", cursor 3, pending delete -1 and 1: start is 2 and count 1, leaving "ab"
	   with the cursor at 2; committing "x" then gives "abx" with the cursor at 3. */
	size_t len = strlen(field->text);
	int64_t start = (int64_t)field->cursor + field->pending_delete_index;
	/* A start before the text or past its end is clamped to it, and count is cut to what remains
	   after start. */
	if (start < 0)
		start = 0;
	if ((size_t)start > len)
		start = (int64_t)len;
	size_t count = field->pending_delete_length;
	if ((size_t)start + count > len)
		count = len - (size_t)start;
	/* The +1 moves the terminating NUL along with the tail. */
	memmove(field->text + start, field->text + start + count, len - (size_t)start - count + 1);
	len -= count;
	/* The deletion point becomes the place where the committed text goes. */
	field->cursor = (uint32_t)start;
	field->pending_delete_index = 0;
	field->pending_delete_length = 0;

	size_t add = strlen(text);
	/* Room for the remaining text, the new text and the NUL; running out of memory aborts. */
	char *grown = realloc(field->text, len + add + 1);
	if (!grown)
		abort();
	field->text = grown;
	/* The tail and its NUL move right by the added length before the new bytes are copied into the
	   gap. */
	memmove(field->text + field->cursor + add, field->text + field->cursor,
		len - field->cursor + 1);
	memcpy(field->text + field->cursor, text, add);
	field->cursor += (uint32_t)add;

	/* The new text is reported, then sent back to the input method with a new serial. */
	say_text(field);
	send_state(field);
}

static void ti_cursor_position(void *data, struct zwp_text_input_v1 *ti, int32_t index,
	int32_t anchor)
{
	(void)ti;
	struct line line = field_line(data, "cursor_position");
	line_add_i32(&line, index);
	line_add_i32(&line, anchor);
	say(&line);
}

/* Nothing is deleted here; the range waits for the next commit_string, which applies it together
   with the text. */
static void ti_delete_surrounding_text(void *data, struct zwp_text_input_v1 *ti, int32_t index,
	uint32_t length)
{
	(void)ti;
	struct field *field = data;
	field->pending_delete_index = index;
	field->pending_delete_length = length;
	struct line line = field_line(field, "delete_surrounding_text");
	line_add_i32(&line, index);
	line_add_u32(&line, length);
	say(&line);
}

static void ti_keysym(void *data, struct zwp_text_input_v1 *ti, uint32_t serial, uint32_t time,
	uint32_t sym, uint32_t state, uint32_t modifiers)
{
	(void)ti;
	struct line line = field_line(data, "keysym");
	line_add_u32(&line, serial);
	line_add_u32(&line, time);
	line_add_u32(&line, sym);
	line_add_u32(&line, state);
	line_add_u32(&line, modifiers);
	say(&line);

	/* BackSpace edits the field the way an editor's own key handling does:
	 * the whole UTF-8 character before the cursor goes, on the press. */
	struct field *field = data;
	/* Only a press (state 1) of BackSpace edits, and only when something precedes the cursor. */
	if (sym != XKB_BACKSPACE || state != 1 || field->cursor == 0)
		return;
	uint32_t start = field->cursor - 1;
	/* Steps back over UTF-8 continuation bytes, those with the top bits 10, to the first byte of
	   the character: with a two-byte character before a cursor at 5, byte 4 is a continuation
	   byte, so start becomes 3. */
	while (start > 0 && ((unsigned char)field->text[start] & 0xC0) == 0x80)
		start--;
	size_t len = strlen(field->text);
	/* Moves the text after the cursor, with its NUL, over the removed character. */
	memmove(field->text + start, field->text + field->cursor, len - field->cursor + 1);
	field->cursor = start;
	say_text(field);
	send_state(field);
}

static void ti_language(void *data, struct zwp_text_input_v1 *ti, uint32_t serial,
	const char *language)
{
	(void)ti;
	struct line line = field_line(data, "language");
	line_add_u32(&line, serial);
	line_add_str(&line, language);
	say(&line);
}

static void ti_text_direction(void *data, struct zwp_text_input_v1 *ti, uint32_t serial,
	uint32_t direction)
{
	(void)ti;
	struct line line = field_line(data, "text_direction");
	line_add_u32(&line, serial);
	line_add_u32(&line, direction);
	say(&line);
}

static const struct zwp_text_input_v1_listener text_input_listener = {
	.enter = ti_enter,
	.leave = ti_leave,
	.modifiers_map = ti_modifiers_map,
	.input_panel_state = ti_input_panel_state,
	.preedit_string = ti_preedit_string,
	.preedit_styling = ti_preedit_styling,
	.preedit_cursor = ti_preedit_cursor,
	.commit_string = ti_commit_string,
	.cursor_position = ti_cursor_position,
	.delete_surrounding_text = ti_delete_surrounding_text,
	.keysym = ti_keysym,
	.language = ti_language,
	.text_direction = ti_text_direction,
};

/* --- input --- */

static void pointer_enter(void *data, struct wl_pointer *pointer, uint32_t serial,
	struct wl_surface *surface, wl_fixed_t x, wl_fixed_t y)
{
	(void)pointer;
	(void)serial;
	(void)surface;
	struct client *client = data;
	/* The last pointer position is kept for pointer_button, whose event carries no coordinates. */
	client->pointer_x = wl_fixed_to_double(x);
	client->pointer_y = wl_fixed_to_double(y);
}

static void pointer_leave(void *data, struct wl_pointer *pointer, uint32_t serial,
	struct wl_surface *surface)
{
	(void)data;
	(void)pointer;
	(void)serial;
	(void)surface;
}

static void pointer_motion(void *data, struct wl_pointer *pointer, uint32_t time,
	wl_fixed_t x, wl_fixed_t y)
{
	(void)pointer;
	(void)time;
	struct client *client = data;
	client->pointer_x = wl_fixed_to_double(x);
	client->pointer_y = wl_fixed_to_double(y);
}

static void pointer_button(void *data, struct wl_pointer *pointer, uint32_t serial,
	uint32_t time, uint32_t button, uint32_t state)
{
	(void)pointer;
	(void)serial;
	(void)time;
	struct client *client = data;
	/* Only a press of the left button counts as a click; releases and other buttons are ignored. */
	if (button == BTN_LEFT && state == WL_POINTER_BUTTON_STATE_PRESSED)
		press(client, "click", client->pointer_x, client->pointer_y);
}

static void pointer_axis(void *data, struct wl_pointer *pointer, uint32_t time, uint32_t axis,
	wl_fixed_t value)
{
	(void)data;
	(void)pointer;
	(void)time;
	(void)axis;
	(void)value;
}

static void pointer_frame(void *data, struct wl_pointer *pointer)
{
	(void)data;
	(void)pointer;
}

static void pointer_axis_source(void *data, struct wl_pointer *pointer, uint32_t source)
{
	(void)data;
	(void)pointer;
	(void)source;
}

static void pointer_axis_stop(void *data, struct wl_pointer *pointer, uint32_t time,
	uint32_t axis)
{
	(void)data;
	(void)pointer;
	(void)time;
	(void)axis;
}

static void pointer_axis_discrete(void *data, struct wl_pointer *pointer, uint32_t axis,
	int32_t discrete)
{
	(void)data;
	(void)pointer;
	(void)axis;
	(void)discrete;
}

static const struct wl_pointer_listener pointer_listener = {
	.enter = pointer_enter,
	.leave = pointer_leave,
	.motion = pointer_motion,
	.button = pointer_button,
	.axis = pointer_axis,
	.frame = pointer_frame,
	.axis_source = pointer_axis_source,
	.axis_stop = pointer_axis_stop,
	.axis_discrete = pointer_axis_discrete,
};

static void touch_down(void *data, struct wl_touch *touch, uint32_t serial, uint32_t time,
	struct wl_surface *surface, int32_t id, wl_fixed_t x, wl_fixed_t y)
{
	(void)touch;
	(void)serial;
	(void)time;
	(void)surface;
	(void)id;
	/* A touch down acts like a click at the touch point; the other touch events are ignored. */
	press(data, "touch", wl_fixed_to_double(x), wl_fixed_to_double(y));
}

static void touch_up(void *data, struct wl_touch *touch, uint32_t serial, uint32_t time, int32_t id)
{
	(void)data;
	(void)touch;
	(void)serial;
	(void)time;
	(void)id;
}

static void touch_motion(void *data, struct wl_touch *touch, uint32_t time, int32_t id,
	wl_fixed_t x, wl_fixed_t y)
{
	(void)data;
	(void)touch;
	(void)time;
	(void)id;
	(void)x;
	(void)y;
}

static void touch_frame(void *data, struct wl_touch *touch)
{
	(void)data;
	(void)touch;
}

static void touch_cancel(void *data, struct wl_touch *touch)
{
	(void)data;
	(void)touch;
}

static const struct wl_touch_listener touch_listener = {
	.down = touch_down,
	.up = touch_up,
	.motion = touch_motion,
	.frame = touch_frame,
	.cancel = touch_cancel,
};

/* The keyboard focus is reported because an on-screen keyboard must never
 * take it from the window it types into. */
static void keyboard_keymap(void *data, struct wl_keyboard *keyboard, uint32_t format,
	int32_t fd, uint32_t size)
{
	(void)data;
	(void)keyboard;
	(void)format;
	(void)size;
	/* The keymap is not used, but the descriptor it arrives in is closed so it does not stay open. */
	close(fd);
}

static void keyboard_enter(void *data, struct wl_keyboard *keyboard, uint32_t serial,
	struct wl_surface *surface, struct wl_array *keys)
{
	(void)data;
	(void)keyboard;
	(void)serial;
	(void)surface;
	(void)keys;
	say_plain("keyboard_enter");
}

static void keyboard_leave(void *data, struct wl_keyboard *keyboard, uint32_t serial,
	struct wl_surface *surface)
{
	(void)data;
	(void)keyboard;
	(void)serial;
	(void)surface;
	say_plain("keyboard_leave");
}

static void keyboard_key(void *data, struct wl_keyboard *keyboard, uint32_t serial,
	uint32_t time, uint32_t key, uint32_t state)
{
	(void)data;
	(void)keyboard;
	(void)serial;
	(void)time;
	(void)key;
	(void)state;
}

static void keyboard_modifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial,
	uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
	(void)data;
	(void)keyboard;
	(void)serial;
	(void)depressed;
	(void)latched;
	(void)locked;
	(void)group;
}

static void keyboard_repeat_info(void *data, struct wl_keyboard *keyboard, int32_t rate,
	int32_t delay)
{
	(void)data;
	(void)keyboard;
	(void)rate;
	(void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
	.keymap = keyboard_keymap,
	.enter = keyboard_enter,
	.leave = keyboard_leave,
	.key = keyboard_key,
	.modifiers = keyboard_modifiers,
	.repeat_info = keyboard_repeat_info,
};

/* Each device is fetched at most once, the first time the seat announces it; a capability that
   goes away later is not handled. */
static void seat_capabilities(void *data, struct wl_seat *seat, uint32_t caps)
{
	struct client *client = data;
	if ((caps & WL_SEAT_CAPABILITY_POINTER) && !client->pointer) {
		client->pointer = wl_seat_get_pointer(seat);
		wl_pointer_add_listener(client->pointer, &pointer_listener, client);
	}
	if ((caps & WL_SEAT_CAPABILITY_TOUCH) && !client->touch) {
		client->touch = wl_seat_get_touch(seat);
		wl_touch_add_listener(client->touch, &touch_listener, client);
	}
	if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !client->keyboard) {
		client->keyboard = wl_seat_get_keyboard(seat);
		wl_keyboard_add_listener(client->keyboard, &keyboard_listener, client);
	}
}

static void seat_name(void *data, struct wl_seat *seat, const char *name)
{
	(void)data;
	(void)seat;
	(void)name;
}

static const struct wl_seat_listener seat_listener = {
	.capabilities = seat_capabilities,
	.name = seat_name,
};

/* --- shell --- */

static void wm_base_ping(void *data, struct xdg_wm_base *wm_base, uint32_t serial)
{
	(void)data;
	/* Answering each ping keeps the compositor from treating the client as unresponsive. */
	xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = { wm_base_ping };

static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width,
	int32_t height, struct wl_array *states)
{
	(void)toplevel;
	(void)states;
	struct client *client = data;
	/* A zero size leaves the choice to the client, so the current size is kept. */
	if (width <= 0 || height <= 0)
		return;
	/* Only a real change sets resized, so an equal configure causes no new layout. */
	if (width != client->width || height != client->height) {
		client->width = width;
		client->height = height;
		client->resized = true;
	}
}

static void toplevel_close(void *data, struct xdg_toplevel *toplevel)
{
	(void)toplevel;
	struct client *client = data;
	client->running = false;
}

static const struct xdg_toplevel_listener toplevel_listener = {
	.configure = toplevel_configure,
	.close = toplevel_close,
};

static void xdg_surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial)
{
	struct client *client = data;
	/* Every configure is acknowledged; layout and redraw run only for the first one and after a
	   size change. */
	xdg_surface_ack_configure(xdg_surface, serial);
	if (client->configured && !client->resized)
		return;
	client->configured = true;
	client->resized = false;
	lay_out(client);
	redraw(client);
}

static const struct xdg_surface_listener xdg_surface_listener = { xdg_surface_configure };

static void registry_global(void *data, struct wl_registry *registry, uint32_t name,
	const char *interface, uint32_t version)
{
	struct client *client = data;
	/* Binds the globals it needs at fixed versions; the seat uses the lower of the offered version
	   and 5, and only the first seat advertised is bound. */
	if (strcmp(interface, wl_compositor_interface.name) == 0)
		client->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
	else if (strcmp(interface, wl_shm_interface.name) == 0)
		client->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
	else if (strcmp(interface, wl_seat_interface.name) == 0 && !client->seat)
		client->seat = wl_registry_bind(registry, name, &wl_seat_interface,
			version < 5 ? version : 5);
	else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
		client->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
	else if (strcmp(interface, zwp_text_input_manager_v1_interface.name) == 0)
		client->text_input_manager = wl_registry_bind(registry, name,
			&zwp_text_input_manager_v1_interface, 1);
}

static void registry_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
	(void)data;
	(void)registry;
	(void)name;
}

static const struct wl_registry_listener registry_listener = {
	.global = registry_global,
	.global_remove = registry_global_remove,
};

int main(int argc, char **argv)
{
	/* Any argument is a usage error; the display comes from the environment. */
	if (argc > 1) {
		fprintf(stderr, "usage: %s (no arguments; WAYLAND_DISPLAY names the compositor)\n",
			argv[0]);
		return 2;
	}
	/* Static storage zeroes all the fields not named here, so every pointer starts as NULL and
	   every flag as false. */
	static struct client client = {
		.width = DEFAULT_WIDTH,
		.height = DEFAULT_HEIGHT,
		.running = true,
	};
	client.display = wl_display_connect(NULL);
	if (!client.display) {
		fprintf(stderr, "tovi-test-textclient: cannot connect to the Wayland display\n");
		return 1;
	}
	struct wl_registry *registry = wl_display_get_registry(client.display);
	wl_registry_add_listener(registry, &registry_listener, &client);
	/* One roundtrip delivers the globals, so the check below sees all of them. */
	wl_display_roundtrip(client.display);
	if (!client.compositor || !client.shm || !client.seat || !client.wm_base
			|| !client.text_input_manager) {
		fprintf(stderr, "tovi-test-textclient: the compositor lacks wl_compositor, wl_shm, "
			"wl_seat, xdg_wm_base or zwp_text_input_manager_v1\n");
		return 1;
	}
	wl_seat_add_listener(client.seat, &seat_listener, &client);
	xdg_wm_base_add_listener(client.wm_base, &wm_base_listener, &client);

	const char *names[FIELD_COUNT] = { "left", "right" };
	/* Each field starts with an empty, heap-allocated text so commit_string can realloc it. */
	for (int i = 0; i < FIELD_COUNT; ++i) {
		struct field *f = &client.fields[i];
		f->client = &client;
		f->name = names[i];
		f->text = calloc(1, 1);
		if (!f->text)
			abort();
		f->text_input = zwp_text_input_manager_v1_create_text_input(client.text_input_manager);
		zwp_text_input_v1_add_listener(f->text_input, &text_input_listener, f);
	}

	client.surface = wl_compositor_create_surface(client.compositor);
	client.xdg_surface = xdg_wm_base_get_xdg_surface(client.wm_base, client.surface);
	xdg_surface_add_listener(client.xdg_surface, &xdg_surface_listener, &client);
	client.toplevel = xdg_surface_get_toplevel(client.xdg_surface);
	xdg_toplevel_add_listener(client.toplevel, &toplevel_listener, &client);
	xdg_toplevel_set_app_id(client.toplevel, "tovi-test-textclient");
	xdg_toplevel_set_title(client.toplevel, "tovi-test-textclient");
	/* Maximized, the window's origin is the output's on a shell without
	 * panels, so touches in output coordinates land where the fields are. */
	xdg_toplevel_set_maximized(client.toplevel);
	/* The first commit carries no buffer; the configure it asks for triggers the first layout and
	   redraw. */
	wl_surface_commit(client.surface);

	/* dispatch blocks until events arrive; a focus change made by those events is drawn after
	   them, once the window is configured. */
	while (client.running && wl_display_dispatch(client.display) >= 0) {
		if (client.dirty && client.configured)
			redraw(&client);
	}
	const int error = wl_display_get_error(client.display);
	/* A failure after a close request is not reported, since the loop ended on purpose. */
	if (client.running && error) {
		fprintf(stderr, "tovi-test-textclient: Wayland connection lost: %s\n", strerror(error));
		return 1;
	}
	return 0;
}
