# make demo: install what is missing, build, run the example macro.
# make test: the same set-up, then every test (C++ release and sanitizer builds,
#   Python on $(PY) and, when one is present, on CPython 3.13 as well).
# make format: clang-format the C++ sources in place (style in .clang-format).
# $(PY) is the python3 first on PATH: activate a virtual environment first to
# keep the packages out of the system's Python.
PY ?= python3
# CPython 3.13 for a second Python test run: on PATH, or the newest 3.13
# pyenv knows; empty when there is none. A pyenv shim on PATH runs only for
# the active versions, so the interpreter is asked for its real path.
PY313 ?= $(shell { python3.13 -c 'import sys; print(sys.executable)' || { \
  v=$$(pyenv versions --bare | grep -E '^3\.13(\.[0-9]+)?$$' | tail -n 1); \
  [ -n "$$v" ] && PYENV_VERSION=$$v pyenv exec python3.13 -c 'import sys; print(sys.executable)'; }; } 2>/dev/null)
PY313_VENV := build/py313-venv
PY_IS_313 := $(shell $(PY) -c 'import sys; print(int(sys.version_info[:2] == (3, 13)))' 2>/dev/null)
JOBS ?= $(shell nproc)
DEB_PACKAGES := cmake ninja-build g++ pkg-config libzip-dev libdeflate-dev libisal-dev libicu-dev zlib1g-dev libgtest-dev ccache
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
STAMP := build/.python-deps
# CI builds treat warnings as errors.
WERROR := $(if $(CI),ON,OFF)
CLANG_FORMAT ?= clang-format

.PHONY: deps build demo test test-cpp test-asan test-python test-python313 bench bench-peers check format clean

deps: $(STAMP)
	@missing=""; for p in $(DEB_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -qq && $(SUDO) DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(STAMP): requirements.txt
	$(PY) -m pip install -q --disable-pip-version-check -r requirements.txt
	@mkdir -p build && touch $@

build: deps
	$(PY) -m pip install -q --disable-pip-version-check --no-build-isolation \
	  -Cbuild.verbose=false -Ccmake.define.QUORVEL_TESTS=ON -Ccmake.define.QUORVEL_WERROR=$(WERROR) .

demo: build
	$(PY) examples/demo.py

test-cpp: build
	ctest --test-dir build/release --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON -DQUORVEL_PYTHON=OFF -DQUORVEL_TESTS=ON -DQUORVEL_WERROR=$(WERROR) >/dev/null
	cmake --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan --output-on-failure -j $(JOBS)

test-python: build
	$(PY) -m pytest tests/python

# The module built and tested on CPython 3.13 in its own environment and
# build folder, beside $(PY)'s.
test-python313: deps
ifeq ($(PY313),)
	@echo "note: no CPython 3.13 found (on PATH or through pyenv): the Python tests ran on $(PY) only"
else ifeq ($(PY_IS_313),1)
	@echo "note: $(PY) is CPython 3.13: no second Python test run"
else
	@[ -x $(PY313_VENV)/bin/python ] || $(PY313) -m venv $(PY313_VENV)
	@[ $(PY313_VENV)/.deps -nt requirements.txt ] || { \
	  $(PY313_VENV)/bin/python -m pip install -q --disable-pip-version-check -r requirements.txt && \
	  touch $(PY313_VENV)/.deps; }
	$(PY313_VENV)/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation \
	  -Cbuild-dir=build/release-3.13 -Cbuild.verbose=false -Ccmake.define.QUORVEL_WERROR=$(WERROR) .
	$(PY313_VENV)/bin/python -m pytest tests/python
endif

test: build
	$(MAKE) --no-print-directory test-cpp test-asan test-python test-python313

bench: build
	$(PY) bench/run.py

# quorvel side by side with the libraries a Python user would pick instead.
# The peers go into their own environment; a peer that fails to install is
# skipped by the script with a note.
PEERS_VENV := build/peers-venv
bench-peers: build
	@[ -x $(PEERS_VENV)/bin/python ] || $(PY) -m venv --system-site-packages $(PEERS_VENV)
	@while read -r p; do case "$$p" in ''|\#*) continue;; esac; \
	  $(PEERS_VENV)/bin/python -m pip install -q --disable-pip-version-check "$$p" || echo "note: $$p did not install"; \
	done < bench/requirements-peers.txt
	$(PEERS_VENV)/bin/python bench/peers.py $(PEERS_ARGS)

# Developer loop that leaves the installed package alone: build in build/dev,
# run ctest, the sanitizer build and pytest against build/dev.
check: deps
	cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=ON >/dev/null
	cmake --build build/dev -j $(JOBS)
	ctest --test-dir build/dev --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan
	PYTHONPATH=build/dev $(PY) -m pytest tests/python

format:
	@command -v $(CLANG_FORMAT) >/dev/null || { echo "$(CLANG_FORMAT) not found: $(SUDO) apt-get install clang-format"; exit 1; }
	git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/cpp/*.cpp' 'tests/cpp/*.h' 'bench/*.cpp' 'bench/*.h' | xargs -0 $(CLANG_FORMAT) -i

clean:
	rm -rf build
