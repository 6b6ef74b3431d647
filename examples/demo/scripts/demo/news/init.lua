-- The module that the demo's update changes, laid out as a folder (require 'demo.news' finds
-- demo/news/init.lua): this is the copy shipped in the package.
return 'revision 1, shipped in the package'
