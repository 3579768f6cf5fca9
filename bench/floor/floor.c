/*
 * tovi-bench-floor: the least an input method can do, as the benchmark's
 * floor. Plain libwayland, no toolkit: it binds zwp_input_method_v1, maps a
 * window of the keyboard's size (one plain shared-memory buffer, drawn once)
 * on `activate`, unmaps it on `deactivate`, and commits "h" on the context
 * when a touch on it ends. Whatever the keyboards measured take beyond this
 * is their own.
 *
 *     tovi-bench-floor [WxH]      the keyboard's size, default 800x240
 *
 * Like a Qt window, the window is made anew at each show (surface, xdg
 * surface, toplevel) and destroyed at each hide, so a show costs the same
 * protocol round trip (the first configure) as theirs.
 */
#define _GNU_SOURCE

#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "input-method-unstable-v1-tovi-client-protocol.h"
#include "xdg-shell-client-protocol.h"

/* The key's colour of the stock style, so a screenshot shows where it is. */
#define COLOUR_KEYBOARD 0xff1e1b18u

/* One instance lives in main and is the data pointer of every listener; each pointer stays NULL
   until its global or object exists. */
struct floor_im {
	struct wl_display *display;
	struct wl_compositor *compositor;
	struct wl_shm *shm;
	struct wl_seat *seat;
	struct wl_touch *touch;
	struct xdg_wm_base *wm_base;
	struct zwp_input_method_v1 *input_method;

	/* The context of the last activation. It is kept through a deactivation and replaced, after
	   being destroyed, at the next activation. */
	struct zwp_input_method_context_v1 *context;
	/* The last commit_state serial, which commit_string carries; reset to 0 at each activation. */
	uint32_t serial;

	/* Made at the first show and kept for the life of the program. */
	struct wl_buffer *buffer;
	/* Window size in pixels: 800x240 unless a size is given on the command line. */
	int width, height;

	/* Surface, xdg surface and toplevel are all set while the window is shown and all NULL
	   otherwise; show and hide test only surface. */
	struct wl_surface *surface;
	struct xdg_surface *xdg_surface;
	struct xdg_toplevel *toplevel;
	/* Set by a touch down on the window; cleared by the touch's up, a cancel or a hide. */
	bool touching;
};

/* The one buffer, reused by every show: the compositor only reads it. */
static struct wl_buffer *make_buffer(struct floor_im *im)
{
	/* Four bytes per ARGB8888 pixel: 800x240 gives a stride of 3200 and a size of 768000 bytes. */
	const int stride = im->width * 4;
	const size_t size = (size_t)stride * (size_t)im->height;
	int fd = memfd_create("tovi-bench-floor", MFD_CLOEXEC);
	/* Any failure here ends the program, since there is nothing to show without the buffer. */
	if (fd < 0 || ftruncate(fd, (off_t)size) < 0) {
		perror("tovi-bench-floor: shared memory");
		exit(1);
	}
	uint32_t *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (pixels == MAP_FAILED) {
		perror("tovi-bench-floor: mmap");
		exit(1);
	}
	/* size / 4 is the pixel count, 192000 for 800x240. */
	for (size_t i = 0; i < size / 4; ++i)
		pixels[i] = COLOUR_KEYBOARD;
	/* The pixels are written, so the client's own mapping is no longer needed; the pool is made
	   from the file descriptor, not from this mapping. */
	munmap(pixels, size);
	struct wl_shm_pool *pool = wl_shm_create_pool(im->shm, fd, (int32_t)size);
	struct wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, im->width, im->height,
		stride, WL_SHM_FORMAT_ARGB8888);
	/* Destroying the pool leaves the buffer usable: wl_shm keeps the pool's memory until the
	   buffers made from it are gone. */
	wl_shm_pool_destroy(pool);
	close(fd);
	return buffer;
}

static void xdg_surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial)
{
	struct floor_im *im = data;
	/* xdg-shell requires the ack before the commit that answers the configure. */
	xdg_surface_ack_configure(xdg_surface, serial);
	/* The first configure maps the window; a later one changes nothing. */
	wl_surface_attach(im->surface, im->buffer, 0, 0);
	wl_surface_damage_buffer(im->surface, 0, 0, im->width, im->height);
	wl_surface_commit(im->surface);
	wl_display_flush(im->display);
}

static const struct xdg_surface_listener xdg_surface_listener = { xdg_surface_configure };

static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width,
	int32_t height, struct wl_array *states)
{
	(void)data;
	(void)toplevel;
	(void)width;
	(void)height;
	(void)states;
}

static void toplevel_close(void *data, struct xdg_toplevel *toplevel)
{
	(void)data;
	(void)toplevel;
}

static const struct xdg_toplevel_listener toplevel_listener = {
	.configure = toplevel_configure,
	.close = toplevel_close,
};

static void show(struct floor_im *im)
{
	/* An activate while the window is already shown keeps it as it is. */
	if (im->surface)
		return;
	if (!im->buffer)
		im->buffer = make_buffer(im);
	im->surface = wl_compositor_create_surface(im->compositor);
	im->xdg_surface = xdg_wm_base_get_xdg_surface(im->wm_base, im->surface);
	xdg_surface_add_listener(im->xdg_surface, &xdg_surface_listener, im);
	im->toplevel = xdg_surface_get_toplevel(im->xdg_surface);
	xdg_toplevel_add_listener(im->toplevel, &toplevel_listener, im);
	xdg_toplevel_set_app_id(im->toplevel, "tovi-bench-floor");
	/* This first commit carries no buffer: it asks for the first configure, whose handler attaches
	   the buffer and maps the window. */
	wl_surface_commit(im->surface);
	wl_display_flush(im->display);
}

static void hide(struct floor_im *im)
{
	if (!im->surface)
		return;
	/* The role objects go before the surface, toplevel first, the order xdg-shell requires. */
	xdg_toplevel_destroy(im->toplevel);
	xdg_surface_destroy(im->xdg_surface);
	wl_surface_destroy(im->surface);
	im->toplevel = NULL;
	im->xdg_surface = NULL;
	im->surface = NULL;
	/* A touch begun before the hide must not commit text after it. */
	im->touching = false;
	wl_display_flush(im->display);
}

static void context_surrounding_text(void *data, struct zwp_input_method_context_v1 *context,
	const char *text, uint32_t cursor, uint32_t anchor)
{
	(void)data;
	(void)context;
	(void)text;
	(void)cursor;
	(void)anchor;
}

static void context_reset(void *data, struct zwp_input_method_context_v1 *context)
{
	(void)data;
	(void)context;
}

static void context_content_type(void *data, struct zwp_input_method_context_v1 *context,
	uint32_t hint, uint32_t purpose)
{
	(void)data;
	(void)context;
	(void)hint;
	(void)purpose;
}

static void context_invoke_action(void *data, struct zwp_input_method_context_v1 *context,
	uint32_t button, uint32_t index)
{
	(void)data;
	(void)context;
	(void)button;
	(void)index;
}

static void context_commit_state(void *data, struct zwp_input_method_context_v1 *context,
	uint32_t serial)
{
	(void)context;
	struct floor_im *im = data;
	/* The serial is kept only to be sent back with the next commit_string. */
	im->serial = serial;
}

static void context_preferred_language(void *data, struct zwp_input_method_context_v1 *context,
	const char *language)
{
	(void)data;
	(void)context;
	(void)language;
}

static const struct zwp_input_method_context_v1_listener context_listener = {
	.surrounding_text = context_surrounding_text,
	.reset = context_reset,
	.content_type = context_content_type,
	.invoke_action = context_invoke_action,
	.commit_state = context_commit_state,
	.preferred_language = context_preferred_language,
};

static void input_method_activate(void *data, struct zwp_input_method_v1 *input_method,
	struct zwp_input_method_context_v1 *context)
{
	(void)input_method;
	struct floor_im *im = data;
	/* Destroying the previous context first means at most one is ever held. */
	if (im->context)
		zwp_input_method_context_v1_destroy(im->context);
	im->context = context;
	im->serial = 0;
	zwp_input_method_context_v1_add_listener(context, &context_listener, im);
	/* Showing follows activation directly; the compositor's map event then marks when the window
	   appeared. */
	show(im);
}

static void input_method_deactivate(void *data, struct zwp_input_method_v1 *input_method,
	struct zwp_input_method_context_v1 *context)
{
	(void)input_method;
	(void)context;
	/* The context stays until the next activation, as the protocol wants. */
	hide(data);
}

static const struct zwp_input_method_v1_listener input_method_listener = {
	.activate = input_method_activate,
	.deactivate = input_method_deactivate,
};

static void touch_down(void *data, struct wl_touch *touch, uint32_t serial, uint32_t time,
	struct wl_surface *surface, int32_t id, wl_fixed_t x, wl_fixed_t y)
{
	(void)touch;
	(void)serial;
	(void)time;
	(void)id;
	(void)x;
	(void)y;
	struct floor_im *im = data;
	/* Any touch on the window counts, wherever it lands. A touch elsewhere, or one while nothing
	   is shown, clears the flag. */
	im->touching = im->surface && surface == im->surface;
}

static void touch_up(void *data, struct wl_touch *touch, uint32_t serial, uint32_t time, int32_t id)
{
	(void)touch;
	(void)serial;
	(void)time;
	(void)id;
	struct floor_im *im = data;
	/* Nothing is committed without a touch that began on the window or without a context. The
	   touch id is ignored, so the end of any touch serves. */
	if (!im->touching || !im->context)
		return;
	im->touching = false;
	/* The text is always "h", the key the driver taps, with the last commit_state serial. */
	zwp_input_method_context_v1_commit_string(im->context, im->serial, "h");
	wl_display_flush(im->display);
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
	(void)touch;
	struct floor_im *im = data;
	/* A cancelled touch commits nothing. */
	im->touching = false;
}

static const struct wl_touch_listener touch_listener = {
	.down = touch_down,
	.up = touch_up,
	.motion = touch_motion,
	.frame = touch_frame,
	.cancel = touch_cancel,
};

static void seat_capabilities(void *data, struct wl_seat *seat, uint32_t caps)
{
	struct floor_im *im = data;
	/* The touch object is requested once, at the first capabilities event that includes touch;
	   later events change nothing. */
	if ((caps & WL_SEAT_CAPABILITY_TOUCH) && !im->touch) {
		im->touch = wl_seat_get_touch(seat);
		wl_touch_add_listener(im->touch, &touch_listener, im);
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

static void wm_base_ping(void *data, struct xdg_wm_base *wm_base, uint32_t serial)
{
	(void)data;
	/* Answering every ping keeps the compositor from treating the client as unresponsive. */
	xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = { wm_base_ping };

static void registry_global(void *data, struct wl_registry *registry, uint32_t name,
	const char *interface, uint32_t version)
{
	(void)version;
	struct floor_im *im = data;
	if (strcmp(interface, wl_compositor_interface.name) == 0) {
		/* Versions are fixed: 4 for the compositor and 1 for every other global. */
		im->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
	} else if (strcmp(interface, wl_shm_interface.name) == 0) {
		im->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
	} else if (strcmp(interface, wl_seat_interface.name) == 0 && !im->seat) {
		/* Only the first seat announced is bound and listened to. */
		im->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
		wl_seat_add_listener(im->seat, &seat_listener, im);
	} else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
		im->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
		xdg_wm_base_add_listener(im->wm_base, &wm_base_listener, im);
	} else if (strcmp(interface, zwp_input_method_v1_interface.name) == 0) {
		/* An activation for a field focused before we started can come
		 * as its first event: the listener goes on at once. The globals
		 * it needs are announced before it. */
		im->input_method = wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1);
		zwp_input_method_v1_add_listener(im->input_method, &input_method_listener, im);
	}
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
	/* The defaults stay when no size is given. */
	struct floor_im im = { .width = 800, .height = 240 };
	char tail;
	/* sscanf must fill exactly two numbers. "800x240" passes; "800x240px" also fills tail and
	   returns 3, and "800" returns 1, so both fail, as do non-positive sizes and more than one
	   argument, with exit code 2. */
	if (argc > 2 || (argc == 2 && (sscanf(argv[1], "%dx%d%c", &im.width, &im.height, &tail) != 2
			|| im.width <= 0 || im.height <= 0))) {
		fprintf(stderr, "usage: tovi-bench-floor [WxH]\n");
		return 2;
	}

	im.display = wl_display_connect(NULL);
	if (!im.display) {
		fprintf(stderr, "tovi-bench-floor: cannot connect to the display\n");
		return 1;
	}
	struct wl_registry *registry = wl_display_get_registry(im.display);
	wl_registry_add_listener(registry, &registry_listener, &im);
	/* One round trip delivers and binds the globals, so a missing one is found before any event is
	   waited for. */
	wl_display_roundtrip(im.display);
	if (!im.compositor || !im.shm || !im.seat || !im.wm_base || !im.input_method) {
		fprintf(stderr, "tovi-bench-floor: the compositor lacks a global this needs\n");
		return 1;
	}
	/* From here on everything happens in the listeners; the loop ends only when dispatching fails. */
	while (wl_display_dispatch(im.display) != -1) {
	}
	/* The compositor went away; the benchmark ends us with SIGTERM. */
	return 1;
}
