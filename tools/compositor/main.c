/*
 * tovi-test-compositor: a small headless Wayland compositor for the tests and
 * the demo. It offers the input method with the added deactivate request,
 * relays between the input method and text-input clients, and is driven and
 * observed through a line-based control socket (see README.md).
 */
#include "server.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wlr/util/log.h>

static void usage(FILE *out)
{
	fprintf(out, "usage: tovi-test-compositor [--size WxH] [--socket NAME] "
		"[--control PATH] [--no-input-method] [-- command args...]\n");
}

static int handle_signal(int signal, void *data)
{
	struct server *server = data;
	if (signal == SIGCHLD) {
		int status;
		pid_t pid;
		while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
			if (pid != server->child)
				continue;
			server->child = 0;
			server->exit_status = WIFEXITED(status) ? WEXITSTATUS(status)
				: 128 + WTERMSIG(status);
			wl_display_terminate(server->display);
		}
		return 0;
	}
	wl_display_terminate(server->display);
	return 0;
}

static pid_t spawn(char **argv, const char *socket, const char *control)
{
	pid_t pid = fork();
	if (pid != 0)
		return pid;
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, NULL);
	signal(SIGPIPE, SIG_DFL);
	setenv("WAYLAND_DISPLAY", socket, 1);
	setenv("TOVI_COMPOSITOR_CONTROL", control, 1);
	execvp(argv[0], argv);
	fprintf(stderr, "tovi-test-compositor: cannot run %s: %s\n", argv[0], strerror(errno));
	_exit(127);
}

int main(int argc, char **argv)
{
	int width = 800, height = 480;
	const char *socket_name = NULL, *control = NULL;
	char **command = NULL;
	bool input_method = true;

	for (int i = 1; i < argc; ++i) {
		if (strcmp(argv[i], "--") == 0) {
			if (i + 1 < argc)
				command = argv + i + 1;
			break;
		} else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
			char tail;
			if (sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2
					|| width <= 0 || height <= 0) {
				usage(stderr);
				return 2;
			}
		} else if (strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
			socket_name = argv[++i];
		} else if (strcmp(argv[i], "--control") == 0 && i + 1 < argc) {
			control = argv[++i];
		} else if (strcmp(argv[i], "--no-input-method") == 0) {
			input_method = false;
		} else if (strcmp(argv[i], "--help") == 0) {
			usage(stdout);
			return 0;
		} else {
			usage(stderr);
			return 2;
		}
	}

	wlr_log_init(getenv("TOVI_COMPOSITOR_DEBUG") ? WLR_DEBUG : WLR_ERROR, NULL);

	/* Clients need a runtime dir; a test machine may not have one. */
	char private_dir[] = "/tmp/tovi-compositor-XXXXXX";
	bool own_runtime_dir = false;
	if (!getenv("XDG_RUNTIME_DIR") || !*getenv("XDG_RUNTIME_DIR")) {
		if (!mkdtemp(private_dir)) {
			perror("tovi-test-compositor: mkdtemp");
			return 1;
		}
		setenv("XDG_RUNTIME_DIR", private_dir, 1);
		own_runtime_dir = true;
	}

	/* Signals arrive through the event loop, not at random points. */
	sigset_t mask;
	sigemptyset(&mask);
	sigaddset(&mask, SIGCHLD);
	sigaddset(&mask, SIGTERM);
	sigaddset(&mask, SIGINT);
	sigprocmask(SIG_BLOCK, &mask, NULL);
	/* A reader that went away must not take the compositor down with it. */
	signal(SIGPIPE, SIG_IGN);

	static struct server server;
	const int handled[] = { SIGCHLD, SIGTERM, SIGINT };
	struct wl_event_source *signal_sources[sizeof(handled) / sizeof(handled[0])] = { NULL };
	int status = 1;
	char *control_path = NULL;
	server.no_input_method = !input_method;
	if (!server_init(&server, width, height)) {
		fprintf(stderr, "tovi-test-compositor: cannot set up the headless compositor\n");
		goto out;
	}
	for (size_t i = 0; i < sizeof(signal_sources) / sizeof(signal_sources[0]); ++i)
		signal_sources[i] = wl_event_loop_add_signal(server.loop, handled[i],
			handle_signal, &server);

	const char *socket = socket_name;
	if (socket_name) {
		if (wl_display_add_socket(server.display, socket_name) != 0) {
			fprintf(stderr, "tovi-test-compositor: cannot listen on %s\n", socket_name);
			goto out;
		}
	} else if (!(socket = wl_display_add_socket_auto(server.display))) {
		fprintf(stderr, "tovi-test-compositor: no free Wayland socket\n");
		goto out;
	}
	if (control)
		control_path = strdup(control);
	else if (asprintf(&control_path, "%s/%s.control", getenv("XDG_RUNTIME_DIR"), socket) < 0)
		goto out;
	if (!control_init(&server, control_path)) {
		fprintf(stderr, "tovi-test-compositor: cannot listen on %s\n", control_path);
		goto out;
	}
	setenv("WAYLAND_DISPLAY", socket, 1);
	setenv("TOVI_COMPOSITOR_CONTROL", control_path, 1);

	struct line ready;
	line_init(&ready, "ready");
	line_add_str(&ready, socket);
	line_add_str(&ready, control_path);
	printf("%s\n", ready.data);
	fflush(stdout);
	line_finish(&ready);

	if (command) {
		server.child = spawn(command, socket, control_path);
		if (server.child < 0) {
			perror("tovi-test-compositor: fork");
			goto out;
		}
	}

	status = 0;
	wl_display_run(server.display);
	if (command)
		status = server.exit_status;

out:
	if (server.child > 0) {
		/* Quit before the child ended: it must not outlive us. */
		kill(server.child, SIGTERM);
		waitpid(server.child, NULL, 0);
		status = status ? status : 1;
	}
	/* The event loop does not free the sources still registered with it. */
	for (size_t i = 0; i < sizeof(signal_sources) / sizeof(signal_sources[0]); ++i) {
		if (signal_sources[i])
			wl_event_source_remove(signal_sources[i]);
	}
	server_fini(&server);
	free(control_path);
	if (own_runtime_dir)
		rmdir(private_dir);
	return status;
}
