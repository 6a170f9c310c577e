!Put Keywords Here, check Charge and Multiplicity.
#

 testdata/quickdeck/obabel/propyne.gzmat

1  2
C           0.00000         0.00000         0.00000
C           1.46000         0.00000         0.00000
C           2.67000         0.00000         0.00000
H           3.73000         0.00000         0.00000
H          -0.38355         0.00000         1.02032
H          -0.38355         0.88360        -0.51012
H          -0.38355        -0.88360        -0.51012

