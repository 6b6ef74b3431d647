-- The module that the demo's update changes: this is the copy shipped in the package.
return 'revision 1, shipped in the package'
