/*
 * Builds the headless compositor and tears it down: a display, a headless backend drawing with the
 * pixman renderer, one output of the requested size, a scene made of a backdrop rectangle and two
 * layer trees, the xdg shell, a seat with a keymap-only keyboard, and the text-input and (unless
 * disabled) input-method globals. server_init succeeds only if handle_new_output has kept an
 * output by the time the backend has started. From then on each output frame commits the scene,
 * reports a rendered frame only when something was committed, sends frame-done to clients and then
 * answers the sync requests counted by server_request_sync.
 */
#include "server.h"

#include <stdlib.h>
#include <time.h>
#include <wlr/backend.h>
#include <wlr/backend/headless.h>
#include <wlr/render/allocator.h>
#include <wlr/render/pixman.h>
#include <wlr/render/wlr_renderer.h>
#include <wlr/types/wlr_compositor.h>
#include <wlr/types/wlr_data_device.h>
#include <wlr/types/wlr_input_device.h>
#include <wlr/types/wlr_keyboard.h>
#if TOVI_WLR_SCENE_TREES
#include <wlr/interfaces/wlr_keyboard.h>
#endif
#include <wlr/types/wlr_output.h>
#include <wlr/types/wlr_output_layout.h>
#include <wlr/types/wlr_scene.h>
#include <wlr/types/wlr_screencopy_v1.h>
#include <wlr/types/wlr_seat.h>
#include <wlr/types/wlr_xdg_output_v1.h>
#include <wlr/types/wlr_xdg_shell.h>
#include <wlr/util/log.h>
#include <xkbcommon/xkbcommon.h>

/* Monotonic time in milliseconds, truncated to 32 bits so it wraps after 2^32 ms (about 49.7
   days); 3 s and 250000000 ns give 3250. */
uint32_t server_now_msec(void)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static void handle_frame(struct wl_listener *listener, void *data)
{
	(void)data;
	struct server *server = wl_container_of(listener, server, frame);
	/* A frame with nothing new is not committed, and not a frame to report. */
	uint32_t seq = server->output->commit_seq;
#if TOVI_WLR_SCENE_TREES
	/* commit_seq is read before and after this commit, so the two values show whether the scene
	   output committed anything. */
	wlr_scene_output_commit(server->scene_output, NULL);
#else
	wlr_scene_output_commit(server->scene_output);
#endif
	if (server->output->commit_seq != seq)
		control_frame_rendered(server);
	/* Without frame callbacks a client such as Qt draws once and then
	 * waits forever. */
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	/* Frame-done goes out on every frame, even one with nothing committed, so a client waiting on
	   a callback always gets one. */
	wlr_scene_output_send_frame_done(server->scene_output, &now);
	/* Pending syncs are answered only here, after this frame's commit and frame-done, so a sync
	   requested now completes no earlier than the next frame. */
	control_syncs_done(server);
}

static void handle_new_output(struct wl_listener *listener, void *data)
{
	struct server *server = wl_container_of(listener, server, new_output);
	struct wlr_output *output = data;
	if (server->output)
		return; /* one output is all this compositor drives */

	/* The output gets the renderer and allocator before its first commit, which needs buffers to
	   draw into. */
	wlr_output_init_render(output, server->allocator, server->renderer);
#if TOVI_WLR_SCENE_TREES
	struct wlr_output_state state;
	wlr_output_state_init(&state);
	wlr_output_state_set_enabled(&state, true);
	bool enabled = wlr_output_commit_state(output, &state);
	wlr_output_state_finish(&state);
#else
	wlr_output_enable(output, true);
	bool enabled = wlr_output_commit(output);
#endif
	/* On failure server->output stays NULL, and server_init then returns false. */
	if (!enabled) {
		wlr_log(WLR_ERROR, "cannot enable the headless output");
		return;
	}
	server->output = output;
	/* There is one server->frame listener, and it can sit in only one signal's list; the early
	   return above keeps any later output from linking it a second time. */
	server->frame.notify = handle_frame;
	wl_signal_add(&output->events.frame, &server->frame);
	wlr_output_layout_add(server->layout, output, 0, 0);
#if !TOVI_WLR_SCENE_TREES
	/* 0.18's layout makes the global itself. */
	wlr_output_create_global(output);
#endif
	/* handle_frame commits through this scene output, so it must exist before the first frame
	   event. */
	server->scene_output = wlr_scene_output_create(server->scene, output);
}

void server_request_sync(struct server *server)
{
	/* Each call adds one sync to the count; without an output no frame is scheduled, and the count
	   waits until a frame runs. */
	server->pending_syncs++;
	if (server->output)
		wlr_output_schedule_frame(server->output);
}

/* A keyboard with a default keymap, so that clients get a keymap and focus
 * changes look like they do on a device; no key is ever pressed on it. */
static void add_keyboard(struct server *server)
{
	/* If the context or keymap cannot be made, the seat has no keyboard; window_focus then enters
	   surfaces without keys or modifiers. */
	struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	if (!context)
		return;
	/* All-zero rule names let xkbcommon choose its default rules, model, layout, variant and
	   options. */
	struct xkb_rule_names names = { 0 };
	struct xkb_keymap *keymap =
		xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
	if (keymap) {
#if TOVI_WLR_SCENE_TREES
		/* The keyboard is embedded in struct server and needs no device; its impl carries only a
		   name. */
		static const struct wlr_keyboard_impl keyboard_impl = { .name = "tovi-keyboard" };
		wlr_keyboard_init(&server->keyboard, &keyboard_impl, keyboard_impl.name);
		wlr_keyboard_set_keymap(&server->keyboard, keymap);
		wlr_seat_set_keyboard(server->seat, &server->keyboard);
#else
		/* The headless device can be NULL, in which case the keymap is not set and the seat gets
		   no keyboard. */
		server->keyboard = wlr_headless_add_input_device(server->backend,
			WLR_INPUT_DEVICE_KEYBOARD);
		if (server->keyboard) {
			wlr_keyboard_set_keymap(server->keyboard->keyboard, keymap);
			wlr_seat_set_keyboard(server->seat, server->keyboard);
		}
#endif
		/* Our reference to the keymap is dropped in both branches, whether or not a keyboard took
		   it. */
		xkb_keymap_unref(keymap);
	} else {
		wlr_log(WLR_ERROR, "no xkb keymap; the seat keyboard has none");
	}
	xkb_context_unref(context);
}

/* Expects a zeroed struct (main passes a static one). A false return leaves whatever was built so
   far in place; main still calls server_fini, which destroys the display. */
bool server_init(struct server *server, int width, int height)
{
	server->width = width;
	server->height = height;
	wl_list_init(&server->windows);
	wl_list_init(&server->contexts);
	wl_list_init(&server->text_inputs);
	wl_list_init(&server->control_clients);
	server->next_window_id = 1;
	/* Starts at -1 because no control socket is open yet. */
	server->control_fd = -1;
	/* Both gestures point back at the server; only tap is a touch gesture, and click stays a
	   pointer one. */
	server->tap.server = server->click.server = server;
	server->tap.touch = true;

	server->display = wl_display_create();
	server->loop = wl_display_get_event_loop(server->display);
#if TOVI_WLR_SCENE_TREES
	server->backend = wlr_headless_backend_create(server->loop);
#else
	server->backend = wlr_headless_backend_create(server->display);
#endif
	if (!server->backend)
		return false;
	server->renderer = wlr_pixman_renderer_create();
	/* Initialising the renderer on the display sets up the shared-memory buffer formats that
	   clients draw with. */
	if (!server->renderer || !wlr_renderer_init_wl_display(server->renderer, server->display))
		return false;
	server->allocator = wlr_allocator_autocreate(server->backend, server->renderer);
	if (!server->allocator)
		return false;

#if TOVI_WLR_SCENE_TREES
	wlr_compositor_create(server->display, 5, server->renderer);
#else
	wlr_compositor_create(server->display, server->renderer);
#endif
	wlr_data_device_manager_create(server->display);

#if TOVI_WLR_SCENE_TREES
	server->layout = wlr_output_layout_create(server->display);
#else
	server->layout = wlr_output_layout_create();
#endif
	wlr_xdg_output_manager_v1_create(server->display, server->layout);
	wlr_screencopy_manager_v1_create(server->display);

	server->scene = wlr_scene_create();
	/* A plain backdrop, so screenshots show where no window is. */
	static const float backdrop[4] = { 0.2f, 0.2f, 0.25f, 1.0f };
#if TOVI_WLR_SCENE_TREES
	struct wlr_scene_tree *root = &server->scene->tree;
#else
	struct wlr_scene_node *root = &server->scene->node;
#endif
	/* Children of the root draw in creation order, so the backdrop lies under app_layer, and
	   im_layer lies above both. */
	wlr_scene_rect_create(root, width, height, backdrop);
	server->app_layer = wlr_scene_tree_create(root);
	server->im_layer = wlr_scene_tree_create(root);

	/* The listener must be in place before the output is added, or its announcement would be
	   missed and server->output would stay NULL. */
	server->new_output.notify = handle_new_output;
	wl_signal_add(&server->backend->events.new_output, &server->new_output);
	if (!wlr_headless_add_output(server->backend, width, height))
		return false;

#if TOVI_WLR_SCENE_TREES
	server->xdg_shell = wlr_xdg_shell_create(server->display, 3);
#else
	server->xdg_shell = wlr_xdg_shell_create(server->display);
#endif
	/* window_listen hooks the xdg shell's signals, so xdg_shell must already be set. */
	window_listen(server);

	server->seat = wlr_seat_create(server->display, "seat0");
	/* Pointer and touch are advertised without any device behind them; only the keyboard comes
	   from add_keyboard. */
	wlr_seat_set_capabilities(server->seat, WL_SEAT_CAPABILITY_POINTER
		| WL_SEAT_CAPABILITY_TOUCH | WL_SEAT_CAPABILITY_KEYBOARD);
	add_keyboard(server);

	/* The input-method global is skipped with --no-input-method; the text-input global is always
	   needed. */
	if ((!server->no_input_method && !input_method_init(server)) || !text_input_init(server))
		return false;

	if (!wlr_backend_start(server->backend))
		return false;
	/* Fails when no output was enabled, for example when handle_new_output could not commit it. */
	return server->output != NULL;
}

void server_fini(struct server *server)
{
	/* The control socket goes first; clients are destroyed before the display itself. display is
	   NULL only if server_init never created one. */
	control_fini(server);
	if (server->display) {
		wl_display_destroy_clients(server->display);
		wl_display_destroy(server->display);
	}
}
