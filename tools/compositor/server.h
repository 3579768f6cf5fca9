#ifndef TOVI_COMPOSITOR_SERVER_H
#define TOVI_COMPOSITOR_SERVER_H

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>
#include <wayland-server-core.h>
#include <wlr/version.h>

#include "line.h"

/* wlroots changes its API between minor versions. This tool builds against
 * Debian 12's 0.15 and Debian 13's 0.18; TOVI_WLR_SCENE_TREES says which of
 * the two is used (0.18: scene parents are trees, xdg surfaces map through
 * their wl_surface, the compositor sends the first configure). */
#if WLR_VERSION_MAJOR == 0 && WLR_VERSION_MINOR == 18
#define TOVI_WLR_SCENE_TREES 1
#include <wlr/types/wlr_keyboard.h>
#elif WLR_VERSION_MAJOR == 0 && WLR_VERSION_MINOR == 15
#define TOVI_WLR_SCENE_TREES 0
#else
#error "tovi-test-compositor builds against wlroots 0.15 or 0.18"
#endif

struct wlr_surface;
struct wlr_xdg_surface;
struct wlr_scene_node;
struct control_client;

/* A mapped-or-not xdg toplevel. Popups are not windows: they ride along in
 * their parent's scene subtree. */
struct window {
	struct server *server;
	struct wl_list link; /* server.windows */
	uint32_t id;
	struct wlr_xdg_surface *xdg;
	struct wlr_scene_node *node;
	bool mapped;
	char *last_region; /* last input region reported, to notice changes */

	struct wl_listener map;
	struct wl_listener unmap;
	struct wl_listener destroy;
	struct wl_listener commit;
};

/* A popup's scene subtree; on wlroots 0.18 it also answers the popup's first
 * commit with its first configure. */
struct popup {
	struct wlr_xdg_surface *xdg;
	struct wl_listener commit;
	struct wl_listener destroy;
};

/* One zwp_input_method_context_v1. It outlives its deactivation until the
 * input method destroys it, and keeps accepting requests meanwhile. */
struct im_context {
	struct server *server;
	struct wl_list link; /* server.contexts */
	struct wl_resource *resource;
	struct text_input *text_input; /* paired editor field, or NULL */
	/* The field it was paired with until its deactivation: requests on the
	 * deactivated context still reach that field, as long as the field has
	 * not been activated again since (a key the operator pressed in it
	 * before the focus moved away belongs to it). */
	struct text_input *former;
	bool active;
};

struct text_input {
	struct server *server;
	struct wl_list link; /* server.text_inputs */
	struct wl_resource *resource;
	struct wlr_surface *surface; /* focused surface while activated */
	struct wl_listener surface_destroy;
	struct im_context *context;
};

/* A touch or pointer press waiting for its release. */
struct gesture {
	struct server *server;
	struct wl_event_source *timer;
	struct control_client *requester;
	bool touch;
	bool active;
	bool held; /* down by touch_down, until touch_up */
};

struct server {
	bool no_input_method; /* offer no zwp_input_method_v1 (--no-input-method) */
	struct wl_display *display;
	struct wl_event_loop *loop;
	struct wlr_backend *backend;
	struct wlr_renderer *renderer;
	struct wlr_allocator *allocator;
	struct wlr_output_layout *layout;
	struct wlr_output *output;
	struct wlr_scene *scene;
	struct wlr_scene_output *scene_output;
	struct wlr_scene_tree *app_layer;
	struct wlr_scene_tree *im_layer;
	struct wlr_seat *seat;
#if TOVI_WLR_SCENE_TREES
	struct wlr_keyboard keyboard;
#else
	struct wlr_input_device *keyboard;
#endif
	struct wlr_xdg_shell *xdg_shell;
	int width, height;

	struct wl_list windows; /* window.link, bottom to top within a layer */
	uint32_t next_window_id;
	struct window *focused;

	struct wl_global *input_method_global;
	struct wl_resource *input_method; /* the one bound instance */
	struct wl_list contexts;
	struct im_context *current; /* target of the control commands */

	struct wl_global *text_input_global;
	struct wl_list text_inputs;

	struct gesture tap, click;

	int control_fd;
	char *control_path;
	struct wl_event_source *control_source;
	struct wl_list control_clients;
	int pending_syncs;

	pid_t child;
	int exit_status;

	struct wl_listener new_output;
	struct wl_listener frame;
#if TOVI_WLR_SCENE_TREES
	struct wl_listener new_toplevel;
	struct wl_listener new_popup;
#else
	struct wl_listener new_xdg_surface;
#endif
};

/* server.c */
bool server_init(struct server *server, int width, int height);
void server_fini(struct server *server);
void server_request_sync(struct server *server);
uint32_t server_now_msec(void);

/* window.c */
void window_listen(struct server *server);
bool window_is_input_method_client(struct server *server, struct wl_client *client);
void window_restack_client(struct server *server, struct wl_client *client);
struct wlr_surface *window_surface_at(struct server *server, double x, double y,
	double *sx, double *sy, struct window **window);
void window_focus(struct server *server, struct window *window);
void window_for_each_mapped(struct server *server,
	void (*callback)(struct window *window, void *data), void *data);
void window_describe(struct window *window, struct line *line);
struct window *window_from_surface(struct server *server, struct wlr_surface *surface);

/* inputmethod.c */
bool input_method_init(struct server *server);
struct im_context *input_method_activate(struct server *server, struct text_input *text_input);
void input_method_deactivate(struct im_context *context);
/* No context of the past relays to this field any more. */
void input_method_forget_field(struct server *server, struct text_input *text_input);
void input_method_send_surrounding_text(struct im_context *context,
	const char *text, uint32_t cursor, uint32_t anchor);

/* textinput.c */
bool text_input_init(struct server *server);
void text_input_context_gone(struct text_input *text_input);

/* control.c */
bool control_init(struct server *server, const char *path);
void control_fini(struct server *server);
void control_broadcast(struct server *server, struct line *line);
void control_reply(struct control_client *client, const char *reply);
void control_syncs_done(struct server *server);
void control_frame_rendered(struct server *server);
void control_gesture_done(struct gesture *gesture);

/* Builds and broadcasts an event line in one go: fmt has one letter per
 * argument: s = string (escaped), u = uint32, i = int32. */
void emit(struct server *server, const char *name, const char *fmt, ...);

#endif
