# Writes the site's service worker from web/service-worker.js: the list of
# the site's other files, and a version made from the bytes of each and of
# the worker's own source, so that a change to any of them is a new version
# to every browser that keeps the site.  Names are sorted first: the version
# depends on the files alone.
#
#   cmake -DSITE=DIR -DFILES=NAME,NAME,... -DSOURCE=web/service-worker.js -P ServiceWorker.cmake
string(REPLACE "," ";" FILES "${FILES}")
list(SORT FILES)
file(SHA256 "${SOURCE}" digest)
set(digests "service-worker.js ${digest}\n")
set(names)
foreach(name IN LISTS FILES)
  file(SHA256 "${SITE}/${name}" digest)
  string(APPEND digests "${name} ${digest}\n")
  list(APPEND names "'${name}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 version)
list(JOIN names ", " names)

file(READ "${SOURCE}" worker)
string(REPLACE "'@SITE_VERSION@'" "'${version}'" worker "${worker}")
string(REPLACE "['@SITE_FILES@']" "[${names}]" worker "${worker}")
file(WRITE "${SITE}/service-worker.js" "${worker}")
